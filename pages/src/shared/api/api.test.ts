import { afterEach, describe, expect, it, vi } from "vitest";

type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

/** Loads the wrapper afresh with the given bridge (or none) present at load. */
async function loadApi(invoke?: Invoke) {
  vi.resetModules();
  vi.stubGlobal(
    "window",
    invoke ? { molvarin: { invoke, listen: vi.fn(), openExternal: vi.fn(), endpoints: {} } } : {},
  );
  return import("./api");
}

type Api = Awaited<ReturnType<typeof loadApi>>;

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("inside the launcher", () => {
  it.each([
    [
      "downloadModpack beta forced",
      (a: Api) => a.downloadModpack("beta", { forceFull: true }),
      "download_modpack",
      { channel: "beta", forceFull: true },
      "ok",
    ],
    [
      "downloadModpack default",
      (a: Api) => a.downloadModpack("stable"),
      "download_modpack",
      { channel: "stable", forceFull: false },
      "ok",
    ],
    [
      "log tail default size",
      (a: Api) => a.getLauncherLogTail(),
      "get_launcher_log_tail",
      { limitBytes: 65536 },
      "tail",
    ],
    [
      "auth window default mode",
      (a: Api) => a.openAuthWindow("https://x.test/"),
      "open_auth_window",
      { url: "https://x.test/", mobileMode: false },
      null,
    ],
    [
      "auth window mobile",
      (a: Api) => a.openAuthWindow("https://x.test/", { mobileMode: true }),
      "open_auth_window",
      { url: "https://x.test/", mobileMode: true },
      null,
    ],
    [
      "save config",
      (a: Api) => a.saveConfig("{}"),
      "save_config",
      { config: "{}" },
      "Config saved",
    ],
    [
      "notices",
      (a: Api) => a.getNoticesFromDb("MODパック更新"),
      "get_notices_from_db",
      { keyword: "MODパック更新" },
      [],
    ],
    [
      "reachable",
      (a: Api) => a.checkWebUrlReachable("https://x.test/", 3000),
      "check_web_url_reachable",
      { url: "https://x.test/", timeoutMs: 3000 },
      true,
    ],
    [
      "launcher update",
      (a: Api) => a.downloadLauncherUpdate("https://x.test/a", "sig"),
      "download_launcher_update",
      { url: "https://x.test/a", signature: "sig" },
      null,
    ],
    ["memory", (a: Api) => a.getSystemMemory(), "get_system_memory", {}, 8589934592],
    [
      "verify modpack",
      (a: Api) => a.verifyModpack("event"),
      "verify_modpack",
      { channel: "event" },
      { checked: 3, repaired: 1 },
    ],
  ])("%s sends its command and arguments", async (_name, call, cmd, args, value) => {
    const invoke = vi.fn<Invoke>().mockResolvedValue(value);
    const api = await loadApi(invoke);
    await call(api);
    expect(invoke).toHaveBeenCalledWith(cmd, args);
  });

  it("passes the core's error string through unchanged", async () => {
    const api = await loadApi(() => Promise.reject("Install path not set"));
    await expect(api.getGameLog()).rejects.toBe("Install path not set");
  });

  it("passes values of the expected shape through unchanged", async () => {
    const notices = [{ id: "1", title: "t", bodyHtml: "<p>b</p>", date: "2025-01-01" }];
    const api = await loadApi(() => Promise.resolve(notices));
    await expect(api.getNoticesFromDb("k")).resolves.toEqual(notices);
  });

  it.each([
    ["get_config answering a number", (a: Api) => a.getConfig(), 42],
    [
      "notices with a member missing",
      (a: Api) => a.getNoticesFromDb("k"),
      [{ id: "1", title: "t", date: "d" }],
    ],
    ["game status without running", (a: Api) => a.checkGameStatusNative(), { pid: 1 }],
    ["memory as text", (a: Api) => a.getSystemMemory(), "17179869184"],
    ["a verify result without repaired", (a: Api) => a.verifyModpack("stable"), { checked: 3 }],
  ])("rejects %s", async (_name, call, value) => {
    const api = await loadApi(() => Promise.resolve(value));
    await expect(call(api)).rejects.toMatch(/^Unexpected reply to /);
  });

  it("logFrontend starts the command, returns at once and never rejects", async () => {
    const invoke = vi.fn<Invoke>().mockRejectedValue("boom");
    const api = await loadApi(invoke);
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    expect(api.logFrontend("hello")).toBeUndefined();
    await new Promise((r) => setTimeout(r, 10));
    process.off("unhandledRejection", unhandled);
    expect(unhandled).not.toHaveBeenCalled();
    expect(invoke).toHaveBeenCalledWith("log_frontend_message", { msg: "hello" });
  });
});

describe("outside the launcher", () => {
  it.each([
    ["getConfig", (a: Api) => a.getConfig(), JSON.stringify({ mock: true })],
    ["downloadModpack", (a: Api) => a.downloadModpack("stable"), "Download started (mock)"],
    [
      "getDefaultInstallPath",
      (a: Api) => a.getDefaultInstallPath(),
      "C:\\Users\\Mock\\AppData\\Roaming\\MolvarinLauncher",
    ],
    ["getLauncherLogTail", (a: Api) => a.getLauncherLogTail(), "[Mock] Launcher log tail..."],
    ["getNoticesFromDb", (a: Api) => a.getNoticesFromDb("k"), []],
    ["checkServerStatus", (a: Api) => a.checkServerStatus("h"), false],
    ["pickInstallDir", (a: Api) => a.pickInstallDir(), null],
    ["getSystemMemory", (a: Api) => a.getSystemMemory(), 17179869184],
    ["getAuthInfo", (a: Api) => a.getAuthInfo(), null],
    ["checkGameStatusNative", (a: Api) => a.checkGameStatusNative(), { running: false }],
    ["openAuthWindow", (a: Api) => a.openAuthWindow("https://x.test/"), undefined],
    ["stopGame", (a: Api) => a.stopGame(), "Game stopped (mock)"],
  ])("%s answers its mock", async (_name, call, mock) => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const api = await loadApi();
    await expect(call(api)).resolves.toEqual(mock);
  });

  it("getEventModeState answers a disabled event with the default texts", async () => {
    const api = await loadApi();
    const state = await api.getEventModeState();
    expect(state).toMatchObject({
      enabled: false,
      title: "イベントモード",
      description: "イベント説明",
      start_at: null,
      end_at: null,
    });
  });
});
