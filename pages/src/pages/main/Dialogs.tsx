import { Icon } from "../../shared/icons/icons";
import { useState, type ReactNode } from "react";
import { ErrorMessage } from "../../shared/errors/ErrorMessage";
import { WaitingScreen } from "../../shared/waiting/WaitingScreen";

// A dimmed dialog that closes on a click on the background and fades out over 300 ms.
function FadingDialog(props: {
  title: ReactNode;
  children: ReactNode;
  buttons: (close: (then: () => void) => void) => ReactNode;
  onDismiss: () => void;
  testId: string;
}) {
  const [closing, setClosing] = useState(false);
  const close = (then: () => void) => {
    if (closing) return;
    setClosing(true);
    window.setTimeout(then, 300);
  };
  return (
    <div
      className={closing ? "main-overlay closing" : "main-overlay"}
      onClick={() => close(props.onDismiss)}
      data-testid={props.testId}
    >
      <div className="main-dialog card" role="dialog" onClick={(e) => e.stopPropagation()}>
        <h2>{props.title}</h2>
        <div className="main-dialog-body">{props.children}</div>
        <div className="main-dialog-buttons">{props.buttons(close)}</div>
      </div>
    </div>
  );
}

export function ErrorDialog({ text, onClose }: { text: string; onClose: () => void }) {
  return (
    <FadingDialog
      title="エラー"
      onDismiss={onClose}
      testId="error-dialog"
      buttons={(close) => (
        <button className="btn btn-primary" onClick={() => close(onClose)}>
          閉じる
        </button>
      )}
    >
      {text ? (
        <ErrorMessage text={text} />
      ) : (
        <p className="main-error-text">不明なエラーが発生しました。</p>
      )}
    </FadingDialog>
  );
}

export function SignInPrompt({
  onCancel,
  onConfirm,
}: {
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return (
    <FadingDialog
      title="ログインが必要です"
      onDismiss={onCancel}
      testId="signin-prompt"
      buttons={(close) => (
        <>
          <button className="btn" onClick={() => close(onCancel)}>
            キャンセル
          </button>
          <button className="btn btn-primary" onClick={() => close(onConfirm)}>
            ログインする
          </button>
        </>
      )}
    >
      <p>
        ゲームを起動するには Microsoft アカウントでのログインが必要です。
        <br />
        今すぐログインしますか？
      </p>
    </FadingDialog>
  );
}

export function ForceStopDialog({
  onCancel,
  onConfirm,
}: {
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return (
    <FadingDialog
      title="ゲームの強制停止"
      onDismiss={onCancel}
      testId="force-stop-dialog"
      buttons={(close) => (
        <>
          <button className="btn" onClick={() => close(onCancel)}>
            戻る
          </button>
          <button className="btn btn-danger" onClick={() => close(onConfirm)}>
            強制停止
          </button>
        </>
      )}
    >
      <p>
        本当にMinecraftを強制終了しますか？
        <br />
        保存されていないデータは失われる可能性があります。
      </p>
    </FadingDialog>
  );
}

export function LinkCompleteNotice({ onClose }: { onClose: () => void }) {
  return (
    <div className="main-overlay" data-testid="link-complete">
      <div className="main-dialog card" role="dialog">
        <h2>
          <Icon name="info" /> Webアプリ連携
        </h2>
        <p>
          WebアプリとMinecraftアカウントの連携が完了しました。
          <br />
          別アカウントで連携したい場合は、設定から連携解除後に再連携してください。
        </p>
        <div className="main-dialog-buttons">
          <button className="btn btn-primary" onClick={onClose}>
            OK
          </button>
        </div>
      </div>
    </div>
  );
}

export function WaitOverlay({ title }: { title: string }) {
  return <WaitingScreen title={title} testId="wait-overlay" />;
}
