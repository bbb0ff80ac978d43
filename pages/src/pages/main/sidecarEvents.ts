// What the main page does with each event the core forwards from the sidecar.
import { closeAuthWindow, launchGame, logFrontend, updateAuthToken } from "../../shared/api/api";
import { isObject } from "../../shared/bridge/checks";
import { coreErrorKind, errorText } from "../../shared/core-errors/coreErrors";
import { parseSidecarMessage, type SignInData } from "../../shared/sidecar/messages";
import { finishSignIn } from "../../shared/sidecar/signIn";
import type { LaunchEvent } from "./launchMachine";

export interface SidecarContext {
  dispatch: (e: LaunchEvent) => void;
  startLaunch: () => void;
  showError: (text?: string) => void;
  clearSignIn: () => void;
  alert: (text: string) => void;
  /** The sidecar named the sign-in page it opened. */
  signInPage: (url: string) => void;
}

/** What the error dialog says for a sidecar error line: its own text, else what is known. */
export function sidecarErrorText(message: string | undefined): string {
  return message && message.trim() !== ""
    ? message
    : "補助プログラムがエラーを報告しましたが、理由は届きませんでした。ランチャーのログを確認してください。";
}

async function loginSucceeded(data: SignInData, ctx: SidecarContext) {
  await finishSignIn(data, {
    saveFailed: (text) => ctx.alert("ログイン保存エラー: " + text),
    signedIn: () => autoLaunch(ctx),
  });
}

async function autoLaunch(ctx: SidecarContext) {
  ctx.clearSignIn();
  ctx.startLaunch();
  try {
    await launchGame();
    logFrontend("launchGame called successfully (auto).");
  } catch (e) {
    const text = errorText(e);
    logFrontend("Auto launch failed: " + text);
    ctx.dispatch({ type: "cancel", reason: "auto_launch_error" });
    if (coreErrorKind(text) === "gameRunning") ctx.alert("ゲームは既に起動しています。");
    else ctx.showError(text);
  }
}

export async function onSidecarMessage(raw: unknown, ctx: SidecarContext): Promise<void> {
  try {
    const p = parseSidecarMessage(raw);
    if (!p) return;
    if (p.type !== "progress" && p.type !== "game_log")
      logFrontend(`Sidecar message: ${p.type} cmd=${"cmd" in p ? p.cmd : undefined}`);
    if (p.type === "success" && p.cmd === "login") return await loginSucceeded(p.data, ctx);
    if (p.type === "success" && p.cmd === "launch") {
      logFrontend("Game spawned successfully.");
      ctx.dispatch({ type: "progress", percent: 20 });
    } else if (p.type === "token_update") {
      logFrontend("Token update received from Sidecar. Saving fresh token to auth.json...");
      try {
        await updateAuthToken(JSON.stringify(p.data));
        logFrontend("Token update successfully saved to auth.json.");
      } catch (e) {
        logFrontend("Failed to save refreshed token: " + errorText(e));
      }
    } else if (p.type === "success" && p.cmd === "status") {
      if (p.data?.running === true)
        ctx.dispatch({ type: "running", source: "sidecar_status", now: Date.now() });
      else if (p.data?.running === false)
        ctx.dispatch({ type: "notRunning", source: "sidecar_status" });
    } else if (p.type === "game_exited") {
      logFrontend("Game exited with code " + p.code);
      ctx.dispatch({ type: "notRunning", source: "game_exited" });
    } else if (p.type === "progress") {
      const { current, total } = p.data ?? {};
      if (typeof total === "number" && total > 0)
        ctx.dispatch({ type: "progress", percent: (Number(current) / total) * 100 });
    } else if (p.type === "login_started") {
      ctx.signInPage(p.url);
    } else if (p.type === "error") {
      logFrontend("Sidecar reported error: " + p.message);
      ctx.showError(sidecarErrorText(p.message));
      ctx.dispatch({ type: "notRunning", source: "sidecar_error" });
      ctx.clearSignIn();
      await closeAuthWindow().catch(() => {});
    }
  } catch {
    // A malformed message must not break the page.
  }
}

export function onSidecarError(line: unknown, ctx: SidecarContext) {
  logFrontend("Sidecar Stderr: " + line);
  ctx.showError("Sidecar Internal Error: " + line);
  ctx.dispatch({ type: "notRunning", source: "sidecar_stderr" });
  // A sign-in cannot go on once the sidecar has failed.
  ctx.clearSignIn();
}

export function onSidecarTerminated(payload: unknown, ctx: SidecarContext) {
  const code = isObject(payload) ? payload.code : undefined;
  if (code !== 0 && code !== null && code !== undefined)
    ctx.showError(`Sidecar Crashed (Code ${code})`);
  ctx.dispatch({ type: "notRunning", source: "sidecar_terminated" });
}
