import { useId } from "react";
import { Dialog, useFadeOut } from "../../shared/dialog/Dialog";
import { ErrorMessage } from "../../shared/errors/ErrorMessage";

export interface ConfirmRequest {
  title: string;
  message: string;
  second?: string;
  confirmLabel: string;
  destructive?: boolean;
  onConfirm: () => void | Promise<void>;
}

export function ConfirmDialog({
  request,
  onCancel,
}: {
  request: ConfirmRequest;
  onCancel: () => void;
}) {
  const titleId = useId();
  return (
    <Dialog
      className="set-dialog card"
      backdrop="light"
      labelledBy={titleId}
      onCancel={onCancel}
      backdropCancels
      testId="confirm-dialog"
    >
      <h3 id={titleId}>{request.title}</h3>
      <p>{request.message}</p>
      {request.second && <p className="set-muted">{request.second}</p>}
      <div className="set-dialog-buttons">
        <button className="btn" data-autofocus onClick={onCancel}>
          キャンセル
        </button>
        <button
          className={request.destructive ? "btn btn-danger" : "btn btn-primary"}
          onClick={() => void request.onConfirm()}
        >
          {request.confirmLabel}
        </button>
      </div>
    </Dialog>
  );
}

export function InfoDialog({ text, onOk }: { text: string; onOk: () => void }) {
  const titleId = useId();
  return (
    <Dialog
      className="set-dialog card"
      backdrop="light"
      labelledBy={titleId}
      onCancel={onOk}
      testId="info-dialog"
    >
      <div className="set-info-icon" aria-hidden="true">
        i
      </div>
      <h3 id={titleId}>molvarin！ Launcher</h3>
      <p className="set-info-text">{text}</p>
      <div className="set-dialog-buttons">
        <button className="btn btn-primary" onClick={onOk}>
          OK
        </button>
      </div>
    </Dialog>
  );
}

export function SettingsErrorDialog({ text, onClosed }: { text: string; onClosed: () => void }) {
  const [closing, fadeOut] = useFadeOut();
  const titleId = useId();
  const close = () => fadeOut(onClosed);
  return (
    <Dialog
      className={closing ? "set-dialog set-error closing card" : "set-dialog set-error card"}
      backdrop="light"
      labelledBy={titleId}
      onCancel={close}
      backdropCancels
      testId="settings-error"
    >
      <h3 id={titleId}>エラー</h3>
      {text ? (
        <ErrorMessage text={text} />
      ) : (
        <p className="set-error-text">ログインに失敗しました。再度ログインを行ってください。</p>
      )}
      <div className="set-dialog-buttons">
        <button className="btn btn-primary" data-autofocus onClick={close}>
          閉じる
        </button>
      </div>
    </Dialog>
  );
}
