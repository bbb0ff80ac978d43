import { useEffect, useState } from "react";
import { logFrontend, verifyModpack } from "../../shared/api/api";
import { listen } from "../../shared/bridge/bridge";
import { errorText } from "../../shared/core-errors/coreErrors";
import type { Channel } from "../../shared/config/config";

type Progress = { stage: "verify" | "download"; done: number; total: number };

function progressText(p: Progress): string {
  if (p.stage === "verify") return `ファイルを確認中... (${p.done} / ${p.total})`;
  const mb = (n: number) => (n / (1024 * 1024)).toFixed(1);
  return `壊れたファイルを取得中... (${mb(p.done)} / ${mb(p.total)} MB)`;
}

/** The button that checks a channel's installed files and fetches only the broken ones. */
export function ModpackRepair({ channel, disabled }: { channel: Channel; disabled: boolean }) {
  const [running, setRunning] = useState(false);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [result, setResult] = useState("");

  useEffect(() => {
    if (!running) return;
    let unlisten: (() => void) | null = null;
    let gone = false;
    void listen("modpack-verify-progress", (e) => setProgress(e.payload)).then((u) => {
      if (gone) u();
      else unlisten = u;
    });
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [running]);

  const run = async () => {
    setRunning(true);
    setProgress(null);
    setResult("");
    try {
      const r = await verifyModpack(channel);
      setResult(`検証が完了しました: ${r.checked} 件を確認、${r.repaired} 件を修復しました。`);
    } catch (e) {
      const text = errorText(e);
      setResult("ファイルの検証に失敗しました: " + text);
      logFrontend(`[Settings] modpack verify failed (${channel}): ${text}`);
    } finally {
      setRunning(false);
      setProgress(null);
    }
  };

  return (
    <>
      <button className="btn set-dl" disabled={disabled || running} onClick={run}>
        {running ? "検証中..." : "ファイルを検証して修復"}
      </button>
      {running && progress && (
        <p className="set-muted" role="status">
          {progressText(progress)}
        </p>
      )}
      {result && (
        <p className="set-muted" data-testid={`verify-${channel}`}>
          {result}
        </p>
      )}
    </>
  );
}
