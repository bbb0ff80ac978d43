import { Link } from "react-router-dom";
import { describeError, playerText } from "../core-errors/coreErrors";
import "./errors.css";

/** A failure as the player reads it: the Japanese sentence, the core's own text in small type below. */
export function ErrorMessage({ text, logsLink = true }: { text: string; logsLink?: boolean }) {
  const family = describeError(text);
  // A sentence the sidecar wrote for the player is shown as it is, its detail below.
  const own = playerText(text);
  const detail = own ? own.detail : text;
  return (
    <div className="error-message" data-testid="error-message">
      <p className="error-summary" data-testid="error-summary">
        {own ? own.summary : family.summary}
      </p>
      {detail.trim() !== "" && (
        <p className="error-detail" data-testid="error-detail">
          {detail}
        </p>
      )}
      {logsLink && family.mentionsLogs && (
        <Link className="error-logs-link" to="/logs">
          ログを見る
        </Link>
      )}
    </div>
  );
}
