// One asynchronous function per core command the pages use. Outside the launcher
// each answers with a fixed mock value and calls nothing.
import { invoke } from "../bridge/bridge";
import {
  arrayOf,
  isAny,
  isBoolean,
  isNothing,
  isNumber,
  isString,
  nullable,
} from "../bridge/checks";
import {
  isAuthConfig,
  isChatMessage,
  isEventModeState,
  isGameStatus,
  isLoginStart,
  isNotice,
  type AuthConfig,
  type ChatMessage,
  type EventModeState,
  type GameStatus,
  type LoginStartResponse,
  type Notice,
} from "./types";

const nothing = () => undefined;

export const launchGame = () =>
  invoke("launch_game", {}, isString, () => {
    console.log("[Mock] Launching game...");
    return "Game launched (mock)";
  });

export const downloadModpack = (channel: string, options?: { forceFull?: boolean }) =>
  invoke("download_modpack", { channel, forceFull: options?.forceFull === true }, isString, () => {
    console.log("[Mock] Downloading modpack...");
    return "Download started (mock)";
  });

/** Ends a running download_modpack, which then rejects; what was installed stays. */
export const cancelDownloadModpack = (): Promise<void> =>
  invoke("cancel_download_modpack", {}, isAny, nothing).then(nothing);
/** What verify_modpack found: package files looked at, and of them put back. */
export interface VerifyResult {
  checked: number;
  repaired: number;
}

const isVerifyResult = (v: unknown): v is VerifyResult =>
  typeof v === "object" &&
  v !== null &&
  isNumber((v as Record<string, unknown>).checked) &&
  isNumber((v as Record<string, unknown>).repaired);

export const verifyModpack = (channel: string): Promise<VerifyResult> =>
  invoke("verify_modpack", { channel }, isVerifyResult, () => {
    console.log("[Mock] Verifying modpack...");
    return { checked: 0, repaired: 0 };
  });

export const getConfig = () =>
  invoke("get_config", {}, isString, () => JSON.stringify({ mock: true }));

export const saveConfig = (config: string) =>
  invoke("save_config", { config }, isString, () => {
    console.log("[Mock] Saving config:", config);
    return "Config saved (mock)";
  });

export const getDefaultInstallPath = () =>
  invoke(
    "get_default_install_path",
    {},
    isString,
    () => "C:\\Users\\Mock\\AppData\\Roaming\\MolvarinLauncher",
  );

export const getLauncherLog = () =>
  invoke("get_launcher_log", {}, isString, () => "[Mock] Launcher log content...");

export const getLauncherLogTail = (limitBytes = 65536) =>
  invoke("get_launcher_log_tail", { limitBytes }, isString, () => "[Mock] Launcher log tail...");

export const getLauncherLogFolder = () =>
  invoke(
    "get_launcher_log_folder",
    {},
    isString,
    () => "C:\\Users\\Mock\\AppData\\Roaming\\MolvarinLauncher\\logs",
  );

export const getGameLog = () =>
  invoke("get_game_log", {}, isString, () => "[Mock] Game log content...");

export const loginMicrosoft = (): Promise<LoginStartResponse> =>
  invoke("login_microsoft", {}, isLoginStart, () => ({
    device_code: "mock_device_code",
    user_code: "MOCK-USER-CODE",
    verification_uri: "https://www.microsoft.com/link",
    expires_in: 900,
    interval: 5,
    message: "Mock message",
  }));

/** Without a keyword the core asks for the latest notices unfiltered. */
/** Ends a sign-in the sidecar is waiting on (its browser page then leads nowhere). */
export const cancelLogin = (): Promise<void> =>
  invoke("cancel_login", {}, isAny, nothing).then(nothing);

export const getNoticesFromDb = (keyword?: string): Promise<Notice[]> =>
  invoke(
    "get_notices_from_db",
    keyword === undefined ? {} : { keyword },
    arrayOf(isNotice),
    () => [],
  );

export const getChatHistory = (source: string): Promise<ChatMessage[]> =>
  invoke("get_chat_history", { source }, arrayOf(isChatMessage), () => []);

export const checkServerStatus = (host: string) =>
  invoke("check_server_status", { host }, isBoolean, () => false);

export const checkWebUrlReachable = (url: string, timeoutMs: number) =>
  invoke("check_web_url_reachable", { url, timeoutMs }, isBoolean, () => false);

export const pickInstallDir = () => invoke("pick_install_dir", {}, nullable(isString), () => null);

export const uploadSkin = (path: string, variant: string) =>
  invoke("upload_skin", { path, variant }, isString, () => "Skin uploaded (mock)");

export const checkUpdate = (channel: string) =>
  invoke("check_update", { channel }, isBoolean, () => false);

export const getEventModeState = (): Promise<EventModeState> =>
  invoke("get_event_mode_state", {}, isEventModeState, () => ({
    enabled: false,
    title: "イベントモード",
    description: "イベント説明",
    reason: "mock: running outside the launcher",
    start_at: null,
    end_at: null,
  }));

export const saveAuthInfo = (tokenData: string) =>
  invoke("save_auth_info", { tokenData }, isString, () => "Auth info saved (mock)");

export const updateAuthToken = (tokenData: string) =>
  invoke("update_auth_token", { tokenData }, isString, () => "Auth token updated (mock)");

/** Fire and forget: returns at once, the outcome (a failure too) is ignored. */
export function logFrontend(msg: string): void {
  invoke("log_frontend_message", { msg }, isAny, () => {
    console.log("[FrontendMock]", msg);
    return null;
  }).catch(nothing);
}

export const stopGame = () => invoke("stop_game", {}, isString, () => "Game stopped (mock)");

export const logout = () => invoke("logout", {}, isString, () => "Logged out (mock)");

export const getSystemMemory = () => invoke("get_system_memory", {}, isNumber, () => 17179869184);

export const getAuthInfo = (): Promise<AuthConfig | null> =>
  invoke("get_auth_info", {}, nullable(isAuthConfig), () => null);

export const checkGameStatusNative = (): Promise<GameStatus> =>
  invoke("check_game_status_native", {}, isGameStatus, () => ({ running: false }));

export const openAuthWindow = (url: string, options?: { mobileMode?: boolean }): Promise<void> =>
  invoke(
    "open_auth_window",
    { url, mobileMode: options?.mobileMode ?? false },
    isNothing,
    nothing,
  ).then(nothing);

export const closeAuthWindow = (): Promise<void> =>
  invoke("close_auth_window", {}, isNothing, nothing).then(nothing);

export const downloadLauncherUpdate = (url: string, signature: string): Promise<void> =>
  invoke("download_launcher_update", { url, signature }, isNothing, () => {
    console.log("[Mock] Downloading launcher update...", url);
    return null;
  }).then(nothing);

export const applyLauncherUpdate = (): Promise<void> =>
  invoke("apply_launcher_update", {}, isNothing, () => {
    console.log("[Mock] Applying launcher update...");
    return null;
  }).then(nothing);
