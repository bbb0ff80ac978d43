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

type Answers = { onCancel: () => void; onConfirm: () => void };

// A question with a way back and a way on; focusConfirm puts the focus on the way on.
function ConfirmDialog(
  props: {
    title: string;
    children: ReactNode;
    testId: string;
    cancelText: string;
    confirmText: string;
    confirmClass: string;
    focusConfirm: boolean;
  } & Answers,
) {
  return (
    <FadingDialog
      title={props.title}
      onDismiss={props.onCancel}
      testId={props.testId}
      buttons={(close) => (
        <>
          <button
            className="btn"
            data-autofocus={props.focusConfirm ? undefined : true}
            onClick={() => close(props.onCancel)}
          >
            {props.cancelText}
          </button>
          <button
            className={props.confirmClass}
            data-autofocus={props.focusConfirm ? true : undefined}
            onClick={() => close(props.onConfirm)}
          >
            {props.confirmText}
          </button>
        </>
      )}
    >
      {props.children}
    </FadingDialog>
  );
}

export function SignInPrompt(answers: Answers) {
  return (
    <ConfirmDialog
      title="ログインが必要です"
      testId="signin-prompt"
      cancelText="キャンセル"
      confirmText="ログインする"
      confirmClass="btn btn-primary"
      focusConfirm
      {...answers}
    >
      <p>
        ゲームを起動するには Microsoft アカウントでのログインが必要です。
        <br />
        今すぐログインしますか？
      </p>
    </ConfirmDialog>
  );
}

export function ForceStopDialog(answers: Answers) {
  return (
    <ConfirmDialog
      title="ゲームの強制停止"
      testId="force-stop-dialog"
      cancelText="戻る"
      confirmText="強制停止"
      confirmClass="btn btn-danger"
      focusConfirm={false}
      {...answers}
    >
      <p>
        本当にMinecraftを強制終了しますか？
        <br />
        保存されていないデータは失われる可能性があります。
      </p>
    </ConfirmDialog>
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
