import { createPortal } from "react-dom";
import "./waiting.css";

/**
 * A waiting screen over the whole window that takes every click. It is placed on the
 * document's body so no transformed or filtered page box can shrink it to its own size.
 */
export function WaitingScreen({
  title,
  note,
  testId,
}: {
  title: string;
  note?: string;
  testId: string;
}) {
  return createPortal(
    <div
      className="waiting-screen"
      data-testid={testId}
      role="alertdialog"
      aria-modal="true"
      aria-labelledby={`${testId}-title`}
    >
      <div className="waiting-box">
        <p className="waiting-title" id={`${testId}-title`}>
          {title}
        </p>
        <div className="waiting-ring" aria-hidden="true" />
        <p className="waiting-note">{note ?? "認証ウィンドウを操作してください..."}</p>
      </div>
    </div>,
    document.body,
  );
}
