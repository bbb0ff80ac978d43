import { Link } from "react-router-dom";
import { describeError } from "../core-errors/coreErrors";
import "./errors.css";

/** A failure as the player reads it: the Japanese sentence, the core's own text in small type below. */
export function ErrorMessage({ text, logsLink = true }: { text: string; logsLink?: boolean }) {
  const family = describeError(text);
  return (
    <div className="error-message" data-testid="error-message">
      <p className="error-summary" data-testid="error-summary">
        {family.summary}
      </p>
      {text.trim() !== "" && (
        <p className="error-detail" data-testid="error-detail">
          {text}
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
