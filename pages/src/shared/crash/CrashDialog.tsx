import { useEffect, useState } from "react";
import { useNavigate } from "react-router-dom";
import { listen, openExternal } from "../bridge/bridge";
import { Dialog } from "../dialog/Dialog";
import { exitText, GAME_CRASHED_EVENT, readGameCrash, type GameCrash } from "./gameCrash";
import "./crash.css";

/** The logs page on the game's log, scrolled to its newest lines. */
export const CRASH_LOG_PATH = "/logs?log=game&at=end";

/** Shows the crash dialog whenever the core reports a game that ended abnormally. */
export function GameCrashWatcher() {
  const [crash, setCrash] = useState<GameCrash | null>(null);
  useEffect(() => {
    const off = listen(GAME_CRASHED_EVENT, (e) => {
      const c = readGameCrash(e.payload);
      if (c) setCrash(c);
    });
    return () => {
      off.then((stop) => stop()).catch(() => {});
    };
  }, []);
  if (!crash) return null;
  return <CrashDialog crash={crash} onClose={() => setCrash(null)} />;
}

export function CrashDialog({ crash, onClose }: { crash: GameCrash; onClose: () => void }) {
  const navigate = useNavigate();
  const dir = crash.crashReportsDir;
  return (
    <Dialog
      className="crash-dialog"
      layer="crash"
      labelledBy="crash-title"
      onCancel={onClose}
      testId="crash-dialog"
    >
      <h2 id="crash-title">ゲームが異常終了しました</h2>
      <p className="crash-lead">
        Minecraft が予期せず終了しました（{exitText(crash)}
        ）。下のログとクラッシュレポートに原因が書かれています。
      </p>
      {crash.logTail !== "" && (
        <section className="crash-section" aria-label="latest.log の最後の行">
          <h3>latest.log の最後の行</h3>
          <pre className="crash-text" tabIndex={0}>
            {crash.logTail}
          </pre>
        </section>
      )}
      {crash.crashReport && (
        <section className="crash-section" aria-label="クラッシュレポート">
          <h3>クラッシュレポート: {crash.crashReport.name}</h3>
          <pre className="crash-text" tabIndex={0}>
            {crash.crashReport.text}
          </pre>
        </section>
      )}
      <div className="crash-buttons">
        <button
          type="button"
          className="btn btn-secondary"
          onClick={() => {
            onClose();
            navigate(CRASH_LOG_PATH);
          }}
        >
          ログを見る
        </button>
        {dir && (
          <button type="button" className="btn btn-secondary" onClick={() => openExternal(dir)}>
            crash-reports フォルダを開く
          </button>
        )}
        <button type="button" className="btn btn-primary" data-autofocus onClick={onClose}>
          閉じる
        </button>
      </div>
    </Dialog>
  );
}
