import { useState } from "react";
import { ErrorMessage } from "../../shared/errors/ErrorMessage";

export interface ConfirmRequest {
  title: string;
  message: string;
  second?: string;
  confirmLabel: string;
  destructive?: boolean;
  onConfirm: () => void;
}

export function ConfirmDialog({
  request,
  onCancel,
}: {
  request: ConfirmRequest;
  onCancel: () => void;
}) {
  return (
    <div className="set-overlay" onClick={onCancel} data-testid="confirm-dialog">
      <div className="set-dialog card" role="dialog" onClick={(e) => e.stopPropagation()}>
        <h3>{request.title}</h3>
        <p>{request.message}</p>
        {request.second && <p className="set-muted">{request.second}</p>}
        <div className="set-dialog-buttons">
          <button className="btn" onClick={onCancel}>
            キャンセル
          </button>
          <button
            className={request.destructive ? "btn btn-danger" : "btn btn-primary"}
            onClick={request.onConfirm}
          >
            {request.confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}

export function InfoDialog({ text, onOk }: { text: string; onOk: () => void }) {
  return (
    <div className="set-overlay" data-testid="info-dialog">
      <div className="set-dialog card" role="dialog">
        <div className="set-info-icon">i</div>
        <h3>molvarin！ Launcher</h3>
        <p className="set-info-text">{text}</p>
        <div className="set-dialog-buttons">
          <button className="btn btn-primary" onClick={onOk}>
            OK
          </button>
        </div>
      </div>
    </div>
  );
}

export function SettingsErrorDialog({ text, onClosed }: { text: string; onClosed: () => void }) {
  const [closing, setClosing] = useState(false);
  const close = () => {
    if (closing) return;
    setClosing(true);
    window.setTimeout(onClosed, 300);
  };
  return (
    <div className="set-overlay" onClick={close} data-testid="settings-error">
      <div
        className={closing ? "set-dialog set-error closing card" : "set-dialog set-error card"}
        role="dialog"
        onClick={(e) => e.stopPropagation()}
      >
        <h3>エラー</h3>
        {text ? (
          <ErrorMessage text={text} />
        ) : (
          <p className="set-error-text">ログインに失敗しました。再度ログインを行ってください。</p>
        )}
        <div className="set-dialog-buttons">
          <button className="btn btn-primary" onClick={close}>
            閉じる
          </button>
        </div>
      </div>
    </div>
  );
}
