// The wait for a Microsoft sign-in in the browser, with its ways out: キャンセル ends
// the wait and the sidecar's sign-in, ブラウザで再度開く shows the sign-in page again,
// and its address can be copied when the sidecar has named it.
import { cancelLogin, closeAuthWindow, logFrontend, loginMicrosoft } from "../api/api";
import { openExternal } from "../bridge/bridge";
import { useCopied } from "../clipboard/useCopied";
import { errorText } from "../core-errors/coreErrors";
import { WaitingScreen } from "../waiting/WaitingScreen";

/** Ends the sign-in on the player's word: the sidecar stops waiting for the browser. */
export async function cancelSignIn(): Promise<void> {
  logFrontend("Sign-in cancelled by the player.");
  await cancelLogin().catch((e) => logFrontend("cancel_login failed: " + errorText(e)));
  await closeAuthWindow().catch(() => {});
}

/** Opens the sign-in page again: the known address, else a fresh sign-in (it replaces the old one). */
export async function reopenSignIn(url: string | null): Promise<void> {
  if (url) {
    openExternal(url);
    return;
  }
  logFrontend("Sign-in page requested again. calling loginMicrosoft...");
  await loginMicrosoft();
}

export function SignInWait({
  url,
  onCancel,
  onReopenFailed,
  testId = "wait-overlay",
}: {
  url: string | null;
  onCancel: () => void;
  onReopenFailed: (text: string) => void;
  testId?: string;
}) {
  const [copied, copyText] = useCopied();
  const copy = () => {
    if (url) copyText(url);
  };
  return (
    <WaitingScreen
      title="Microsoft アカウントでログインを行ってください"
      testId={testId}
      onCancel={onCancel}
    >
      {url && (
        <div className="waiting-address">
          <label htmlFor="signin-address">アドレス</label>
          <input id="signin-address" className="input" readOnly value={url} />
          <button type="button" className="btn" onClick={copy}>
            コピー
          </button>
        </div>
      )}
      <p className="waiting-copied" role="status">
        {copied ? "コピーに成功" : ""}
      </p>
      <div className="waiting-actions">
        <button type="button" className="btn" data-autofocus onClick={onCancel}>
          キャンセル
        </button>
        <button
          type="button"
          className="btn btn-primary"
          onClick={() => reopenSignIn(url).catch((e: unknown) => onReopenFailed(errorText(e)))}
        >
          ブラウザで再度開く
        </button>
      </div>
    </WaitingScreen>
  );
}
