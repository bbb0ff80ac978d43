import { Icon } from "../../shared/icons/icons";
import { useId, type ReactNode } from "react";
import { Dialog, useFadeOut } from "../../shared/dialog/Dialog";
import { ErrorMessage } from "../../shared/errors/ErrorMessage";
import { WaitingScreen } from "../../shared/waiting/WaitingScreen";

// A dimmed dialog that closes on a click on the background or Escape (as its cancel
// button) and fades out over 300 ms.
function FadingDialog(props: {
  title: ReactNode;
  children: ReactNode;
  buttons: (close: (then: () => void) => void) => ReactNode;
  onDismiss: () => void;
  testId: string;
}) {
  const [closing, close] = useFadeOut();
  const titleId = useId();
  return (
    <Dialog
      className="main-dialog card"
      labelledBy={titleId}
      closing={closing}
      onCancel={() => close(props.onDismiss)}
      backdropCancels
      testId={props.testId}
    >
      <h2 id={titleId}>{props.title}</h2>
      <div className="main-dialog-body">{props.children}</div>
      <div className="main-dialog-buttons">{props.buttons(close)}</div>
    </Dialog>
  );
}

export function ErrorDialog({ text, onClose }: { text: string; onClose: () => void }) {
  return (
    <FadingDialog
      title="エラー"
      onDismiss={onClose}
      testId="error-dialog"
      buttons={(close) => (
        <button className="btn btn-primary" data-autofocus onClick={() => close(onClose)}>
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
          <button className="btn btn-primary" data-autofocus onClick={() => close(onConfirm)}>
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
          <button className="btn" data-autofocus onClick={() => close(onCancel)}>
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
    <Dialog
      className="main-dialog card"
      labelledBy="link-complete-title"
      onCancel={onClose}
      testId="link-complete"
    >
      <h2 id="link-complete-title">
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
    </Dialog>
  );
}

export function WaitOverlay({ title }: { title: string }) {
  return <WaitingScreen title={title} testId="wait-overlay" />;
}
