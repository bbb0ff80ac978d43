import { ProgressBar } from "../../shared/progress/ProgressBar";
import { ErrorMessage } from "../../shared/errors/ErrorMessage";
import {
  installProgressPercent,
  installProgressText,
  type InstallProgress,
} from "../../shared/progress/installProgress";
import type { Channel } from "../../shared/config/config";
import { UPDATE_BUTTON_LABELS } from "./rules";

export type UpdateStatus =
  "idle" | "updating" | "cancelling" | "cancelled" | "completed" | "failed";

interface Props {
  channel: Channel;
  agreed: boolean;
  status: UpdateStatus;
  logLines: string[];
  progress: InstallProgress | null;
  onAgreedChange(agreed: boolean): void;
  onOpenTerms(): void;
  onUpdate(): void;
  /** Ends the running download; what was installed stays. */
  onCancel(): void;
  /** The core's text of a failed update. */
  failure?: string | null;
}

export function UpdateAction(props: Props) {
  const { channel, agreed, status, logLines, progress, failure } = props;
  return (
    <section className="update-box card update-action">
      <label className="update-check">
        <input
          type="checkbox"
          aria-label="更新規約に同意してアップデートする"
          checked={agreed}
          disabled={status === "completed"}
          onChange={(e) => props.onAgreedChange(e.target.checked)}
        />
        <span>
          <button
            className="update-link"
            onClick={(e) => {
              e.preventDefault();
              props.onOpenTerms();
            }}
          >
            更新規約
          </button>
          に同意してアップデートする
        </span>
      </label>
      {status === "cancelled" && (
        <p className="update-cancelled" role="status">
          更新を中止しました。インストール済みのMODパックはそのまま使えます。
        </p>
      )}
      {(status === "idle" || status === "cancelled") && (
        <button
          className="btn btn-primary update-button"
          disabled={!agreed}
          onClick={props.onUpdate}
        >
          {UPDATE_BUTTON_LABELS[channel]}
        </button>
      )}
      {(status === "updating" || status === "cancelling") && (
        <div className="update-busy">
          <span className="spinner" />{" "}
          {status === "cancelling" ? "中止しています..." : "更新中... しばらくお待ちください"}
          {progress && (
            <ProgressBar
              percent={installProgressPercent(progress)}
              label={installProgressText(progress)}
            />
          )}
          <button
            className="btn update-cancel"
            disabled={status === "cancelling"}
            onClick={props.onCancel}
          >
            キャンセル
          </button>
        </div>
      )}
      {status === "failed" && (
        <div className="update-failed-box">
          <p className="update-failed">更新に失敗しました。ログを確認してください。</p>
          {failure && <ErrorMessage text={failure} />}
          <button className="btn btn-primary update-button" onClick={props.onUpdate}>
            再試行
          </button>
        </div>
      )}
      <div className="update-log" data-testid="update-log">
        {logLines.map((line, i) => (
          <div key={i}>{line}</div>
        ))}
      </div>
    </section>
  );
}
