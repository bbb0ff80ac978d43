// The main page's start-up as ordered steps, each request with a deadline of its own so
// that no server that stays silent can hold the page: the page is usable within
// STARTUP_BOUND_MS whatever the network does. Only settings without an install folder
// lead to the first-run wizard; a community that cannot be reached leaves the page as
// it is (the installed pack playable) and is asked again in the background. Nothing on
// that road writes the settings.
import { checkUpdate, getAuthInfo, getEventModeState } from "../../shared/api/api";
import type { AuthConfig, EventModeState as CoreEventState } from "../../shared/api/types";
import {
  loadConfig,
  storeConfig,
  type Channel,
  type LauncherConfig,
} from "../../shared/config/config";
import { withDeadline } from "../../shared/timing/deadline";
import { settleChannel } from "./channel";
import { syncLinkOnMainPage } from "./linkSync";

/** Local reads (settings, account): the core answers them at once when it answers at all. */
export const LOCAL_DEADLINE_MS = 2000;
/** Each request to the community's servers at start-up. */
export const COMMUNITY_DEADLINE_MS = 4000;
/**
 * The longest the start-up can take: the settings, then the account and the link status
 * beside the event state, then the update check beside the panels.
 */
export const STARTUP_BOUND_MS = 2 * LOCAL_DEADLINE_MS + 2 * COMMUNITY_DEADLINE_MS;

export type SettingsRead =
  | { kind: "read"; config: LauncherConfig }
  // The settings could not be read (no answer, a refusal, no JSON object): the wizard
  // would overwrite them, so the page goes on without them.
  | { kind: "unreadable"; error: unknown };

export async function readSettings(): Promise<SettingsRead> {
  try {
    return {
      kind: "read",
      config: await withDeadline(loadConfig(), LOCAL_DEADLINE_MS, "get_config"),
    };
  } catch (error) {
    return { kind: "unreadable", error };
  }
}

/** Whether the first-run wizard is the page to show: only for settings without an install folder. */
export function needsSetup(read: SettingsRead): boolean {
  return (
    read.kind === "read" &&
    !(typeof read.config.install_path === "string" && read.config.install_path.trim() !== "")
  );
}

export async function readAccount(): Promise<AuthConfig | null> {
  return withDeadline(getAuthInfo(), LOCAL_DEADLINE_MS, "get_auth_info").catch(() => null);
}

/**
 * The link sync with a deadline. Settings it would save after the deadline are not
 * saved: the page has gone on with those it had.
 */
export async function syncLinkInTime(cfg: LauncherConfig, token: string): Promise<LauncherConfig> {
  let late = false;
  const save = (next: LauncherConfig) => (late ? Promise.reject("too late") : storeConfig(next));
  return withDeadline(
    syncLinkOnMainPage(cfg, token, save),
    COMMUNITY_DEADLINE_MS,
    "link status",
  ).catch(() => {
    late = true;
    return cfg;
  });
}

export type EventRead = { ok: true; state: CoreEventState } | { ok: false };

export async function readEventState(): Promise<EventRead> {
  try {
    return {
      ok: true,
      state: await withDeadline(getEventModeState(), COMMUNITY_DEADLINE_MS, "get_event_mode_state"),
    };
  } catch {
    return { ok: false };
  }
}

/**
 * The channel to start on. Without the event state the stored event channel stays (its
 * installed pack is playable) and nothing is rewritten; otherwise the main page's rule.
 */
export function startChannel(stored: unknown, webLinked: boolean, event: EventRead) {
  if (!event.ok) {
    const wanted = typeof stored === "string" ? stored.toLowerCase() : "stable";
    const keep = wanted === "event" || (wanted === "beta" && webLinked);
    return { channel: (keep ? wanted : "stable") as Channel, changed: false };
  }
  return settleChannel(stored, webLinked, event.state.enabled === true);
}

/** check_update within its deadline: null when the storage did not answer in time. */
export async function updateInTime(channel: Channel): Promise<boolean | null> {
  return withDeadline(checkUpdate(channel), COMMUNITY_DEADLINE_MS, "check_update").catch(
    () => null,
  );
}
