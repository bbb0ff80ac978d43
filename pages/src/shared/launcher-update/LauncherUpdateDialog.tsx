import { useCallback, useState } from "react";
import {
  applyLauncherUpdate,
  checkGameStatusNative,
  downloadLauncherUpdate,
  logFrontend,
} from "../api/api";
import { ErrorMessage } from "../errors/ErrorMessage";
import { ProgressBar } from "../progress/ProgressBar";
import type { LauncherUpdateInfo } from "./manifest";
import { useUpdateProgress } from "./useUpdateProgress";
import { LAUNCHER_VERSION } from "./version";
import { WarningView } from "./WarningView";
import "./launcherUpdate.css";

type State = "idle" | "downloading" | "warning" | "error";

interface Props {
  open: boolean;
  onClose(): void;
  info: LauncherUpdateInfo;
}

/** The launcher's own update; every opening starts afresh. */
export function LauncherUpdateDialog({ open, onClose, info }: Props) {
  return open ? <DialogBody onClose={onClose} info={info} /> : null;
}

function DialogBody({ onClose, info }: Omit<Props, "open">) {
  const [state, setState] = useState<State>("idle");
  const [progress, setProgress] = useState(0);
  const [error, setError] = useState("");
  useUpdateProgress(
    state === "downloading",
    useCallback((p: number) => setProgress(p), []),
  );

  async function update() {
    try {
      const status = await checkGameStatusNative();
      if (status.running) {
        window.alert(
          "ゲーム起動中のためランチャー更新は実行できません。\nゲームを終了してから再度お試しください。",
        );
        return;
      }
    } catch (e) {
      console.error("Failed to check the game status:", e);
      return;
    }
    setState("downloading");
    setProgress(0);
    try {
      void logFrontend(`Starting launcher update to ${info.latest_version}`);
      await downloadLauncherUpdate(info.download.url, info.download.signature);
      void logFrontend("Download complete, applying update...");
      setProgress(100);
      await applyLauncherUpdate();
    } catch (e) {
      void logFrontend(`Update failed: ${e}`);
      setError(String(e));
      setState("error");
    }
  }

  const toWarning = () => setState("warning");
  return (
    <div className="lu-overlay">
      <div className="lu-dialog card" role="dialog" aria-label="ランチャー更新">
        <header className="lu-header">
          <h2>ランチャー更新</h2>
          {state !== "downloading" && (
            <button className="lu-close" aria-label="閉じる" onClick={toWarning}>
              ×
            </button>
          )}
        </header>
        {state === "warning" ? (
          <WarningView
            onCancelUpdate={() => {
              void logFrontend("User cancelled launcher update after warning.");
              onClose();
            }}
            onUpdateNow={() => setState("idle")}
          />
        ) : (
          <>
            <div className="lu-body">
              {state === "error" ? (
                <div className="lu-error">
                  <p>更新中にエラーが発生しました。</p>
                  <ErrorMessage text={error} logsLink={false} />
                  <button className="btn btn-secondary" onClick={() => setState("idle")}>
                    再試行
                  </button>
                </div>
              ) : (
                <>
                  <p>
                    現在バージョン: <strong>{LAUNCHER_VERSION}</strong>
                  </p>
                  <p>
                    最新バージョン: <strong>{info.latest_version}</strong>
                  </p>
                  <h3>更新内容:</h3>
                  <p className="lu-notes">{info.release_notes.summary}</p>
                  {state === "downloading" && (
                    <ProgressBar percent={progress} label={`${progress}%完了`} />
                  )}
                </>
              )}
            </div>
            {state !== "downloading" && (
              <div className="lu-footer">
                <button className="btn btn-secondary" onClick={toWarning}>
                  キャンセル
                </button>
                <button className="btn btn-primary" onClick={() => void update()}>
                  更新して再起動
                </button>
              </div>
            )}
          </>
        )}
      </div>
    </div>
  );
}
