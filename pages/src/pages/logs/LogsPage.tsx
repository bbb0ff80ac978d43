import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import { getGameLog, getLauncherLog } from "../../shared/api/api";
import "./logs.css";

type LogKind = "launcher" | "game";

const TABS: { kind: LogKind; label: string }[] = [
  { kind: "launcher", label: "ランチャーログ" },
  { kind: "game", label: "Minecraftログ" },
];

export function LogsPage() {
  const navigate = useNavigate();
  const [kind, setKind] = useState<LogKind>("launcher");
  const [text, setText] = useState("");
  const [loading, setLoading] = useState(false);
  const request = useRef(0);

  const load = useCallback(async (which: LogKind) => {
    // Only the newest request may write the text, so a slow earlier one cannot overwrite it.
    const id = ++request.current;
    setLoading(true);
    setText("Loading...");
    try {
      const log = await (which === "launcher" ? getLauncherLog() : getGameLog());
      if (id === request.current) setText(log);
    } catch (e) {
      console.error("Failed to load log:", e);
      if (id === request.current) setText("Failed to load log.");
    } finally {
      if (id === request.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load(kind);
  }, [kind, load]);

  async function copy() {
    try {
      await navigator.clipboard.writeText(text);
    } catch (e) {
      console.error("Failed to copy log:", e);
      return;
    }
    window.alert("ログをコピーしました");
  }

  return (
    <div className="logs-page">
      <header className="logs-header">
        <h1 className="logs-title">トラブルシューティング / ログ</h1>
        <button className="logs-button" onClick={() => navigate("/")}>
          戻る
        </button>
      </header>
      <nav className="logs-tabs" role="tablist">
        {TABS.map((t) => (
          <button
            key={t.kind}
            role="tab"
            aria-selected={kind === t.kind}
            className={kind === t.kind ? "logs-tab logs-tab-active" : "logs-tab"}
            onClick={() => setKind(t.kind)}
          >
            {t.label}
          </button>
        ))}
      </nav>
      <pre className="logs-view" data-testid="log-view" aria-busy={loading}>
        {text}
      </pre>
      <footer className="logs-footer">
        <button className="logs-button" onClick={() => void load(kind)}>
          再読み込み
        </button>
        <button className="logs-button" onClick={() => void copy()}>
          ログをコピー
        </button>
      </footer>
    </div>
  );
}
