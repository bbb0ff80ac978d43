import { beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  closeAuthWindow: vi.fn(async () => undefined),
  launchGame: vi.fn(async () => "ok"),
  logFrontend: vi.fn(async () => undefined),
  saveAuthInfo: vi.fn(async () => "saved"),
  updateAuthToken: vi.fn(async () => "updated"),
}));
vi.mock("../../shared/api/api", () => api);

import {
  onSidecarError,
  onSidecarMessage,
  onSidecarTerminated,
  sidecarErrorText,
  type SidecarContext,
} from "./sidecarEvents";

function context() {
  return {
    dispatch: vi.fn(),
    startLaunch: vi.fn(),
    showError: vi.fn(),
    clearSignIn: vi.fn(),
    alert: vi.fn(),
    signInPage: vi.fn(),
  } satisfies SidecarContext;
}

const logged = () => api.logFrontend.mock.calls.map((c) => (c as unknown[])[0]);

beforeEach(() => {
  for (const f of Object.values(api)) f.mockClear();
});

describe("sidecar messages", () => {
  it.each([
    [
      { type: "success", cmd: "launch" },
      { type: "progress", percent: 20 },
    ],
    [
      { type: "success", cmd: "status", data: { running: true } },
      { type: "running", source: "sidecar_status" },
    ],
    [
      { type: "success", cmd: "status", data: { running: false } },
      { type: "notRunning", source: "sidecar_status" },
    ],
    [
      { type: "game_exited", code: 3 },
      { type: "notRunning", source: "game_exited" },
    ],
    [
      { type: "progress", data: { current: 1, total: 4 } },
      { type: "progress", percent: 25 },
    ],
  ])("%j dispatches %j", async (payload, event) => {
    const ctx = context();
    await onSidecarMessage(JSON.stringify(payload), ctx);
    expect(ctx.dispatch).toHaveBeenCalledWith(expect.objectContaining(event));
  });

  it("ignores progress without a total and game log lines, and logs neither", async () => {
    const ctx = context();
    await onSidecarMessage({ type: "progress", data: { current: 1, total: 0 } }, ctx);
    await onSidecarMessage({ type: "game_log", line: "x" }, ctx);
    expect(ctx.dispatch).not.toHaveBeenCalled();
    expect(api.logFrontend).not.toHaveBeenCalled();
  });

  it("stores a refreshed token as the JSON text of its data", async () => {
    const data = { mclc: { access_token: "new" }, profile: { id: "u", name: "n" } };
    await onSidecarMessage({ type: "token_update", data }, context());
    expect(api.updateAuthToken).toHaveBeenCalledWith(JSON.stringify(data));
    expect(logged()).toContain("Token update successfully saved to auth.json.");
  });

  it("a failed login save alerts and launches nothing", async () => {
    api.saveAuthInfo.mockRejectedValueOnce("disk full");
    const ctx = context();
    await onSidecarMessage({ type: "success", cmd: "login", data: {} }, ctx);
    expect(ctx.alert).toHaveBeenCalledWith("ログイン保存エラー: disk full");
    expect(ctx.startLaunch).not.toHaveBeenCalled();
    expect(api.launchGame).not.toHaveBeenCalled();
  });

  it("an automatic launch that finds the game running cancels and says so", async () => {
    api.launchGame.mockRejectedValueOnce("Game is already running");
    const ctx = context();
    await onSidecarMessage({ type: "success", cmd: "login", data: {} }, ctx);
    expect(ctx.startLaunch).toHaveBeenCalled();
    expect(ctx.dispatch).toHaveBeenCalledWith({ type: "cancel", reason: "auto_launch_error" });
    expect(ctx.alert).toHaveBeenCalledWith("ゲームは既に起動しています。");
  });

  it("an error message opens the dialog with its text, resets and closes the auth window", async () => {
    const ctx = context();
    await onSidecarMessage({ type: "error", message: "boom" }, ctx);
    expect(logged()).toContain("Sidecar reported error: boom");
    expect(ctx.showError).toHaveBeenCalledWith("boom");
    expect(ctx.dispatch).toHaveBeenCalledWith({ type: "notRunning", source: "sidecar_error" });
    expect(ctx.clearSignIn).toHaveBeenCalled();
    expect(api.closeAuthWindow).toHaveBeenCalled();
  });

  it("an error message without a text still says what is known", async () => {
    const ctx = context();
    await onSidecarMessage({ type: "error" }, ctx);
    expect(ctx.showError).toHaveBeenCalledWith(sidecarErrorText(undefined));
    expect(sidecarErrorText(undefined)).toMatch(/^補助プログラムがエラーを報告しました/);
  });

  it("an automatic launch that fails for another reason shows why", async () => {
    const ctx = context();
    api.launchGame.mockRejectedValueOnce("Failed to resolve Java: no runtime");
    await onSidecarMessage({ type: "success", cmd: "login", data: {} }, ctx);
    expect(ctx.showError).toHaveBeenCalledWith("Failed to resolve Java: no runtime");
  });

  it("the sidecar's sign-in page is passed on; a malformed line is not", async () => {
    const ctx = context();
    await onSidecarMessage(
      { type: "login_started", cmd: "login", url: "https://login.example/a?b=c" },
      ctx,
    );
    expect(ctx.signInPage).toHaveBeenCalledWith("https://login.example/a?b=c");
    await onSidecarMessage({ type: "error", message: 42 }, ctx);
    expect(ctx.showError).not.toHaveBeenCalled();
  });

  it("a payload that is no JSON is ignored", async () => {
    const ctx = context();
    await onSidecarMessage("not json", ctx);
    expect(ctx.dispatch).not.toHaveBeenCalled();
  });
});

describe("sidecar stderr and end", () => {
  it("a standard-error line shows the internal error", () => {
    const ctx = context();
    onSidecarError("panic", ctx);
    expect(ctx.showError).toHaveBeenCalledWith("Sidecar Internal Error: panic");
    expect(ctx.dispatch).toHaveBeenCalledWith({ type: "notRunning", source: "sidecar_stderr" });
    expect(ctx.clearSignIn).toHaveBeenCalled();
  });
  it.each([
    [0, false],
    [null, false],
    [1, true],
  ])("code %s shows the crash dialog: %s", (code, shown) => {
    const ctx = context();
    onSidecarTerminated({ code, signal: null }, ctx);
    expect(ctx.showError.mock.calls.length > 0).toBe(shown);
    if (shown) expect(ctx.showError).toHaveBeenCalledWith(`Sidecar Crashed (Code ${code})`);
    expect(ctx.dispatch).toHaveBeenCalledWith({ type: "notRunning", source: "sidecar_terminated" });
  });
});
