// The player's settings as the pages hold them: read from get_config, written with save_config.
import { getConfig, saveConfig } from "../api/api";
import type { AuthConfig } from "../api/types";

export type Channel = "stable" | "beta" | "event";

/** The members the core's settings record knows, in its order; get_config gives each (null when unset). */
export const CORE_CONFIG_MEMBERS = [
  "install_path",
  "java_path",
  "java_path_event",
  "memory_allocation",
  "enable_auto_memory",
  "enable_low_profile_mode",
  "telemetry_enabled",
  "modpack_version",
  "modpack_version_beta",
  "modpack_version_event",
  "minecraft_version_event",
  "modpack_loader_event",
  "modpack_loader_version_event",
  "modpack_channel",
  "web_linked",
  "web_linked_user_id",
  "web_linked_display_name",
  "web_linked_email",
  "web_linked_avatar_url",
  "web_linked_at",
  "web_minecraft_linked_at",
  "web_minecraft_player_uuid",
  "web_minecraft_player_name",
  "launch_timeout_sec",
  "jvm_args",
  "game_resolution",
  "game_fullscreen",
] as const;

/** The core's members: the core checks their types on save_config. */
export interface CoreConfig {
  install_path?: string | null;
  java_path?: string | null;
  java_path_event?: string | null;
  memory_allocation?: number | null;
  enable_auto_memory?: boolean | null;
  enable_low_profile_mode?: boolean | null;
  telemetry_enabled?: boolean | null;
  modpack_version?: string | null;
  modpack_version_beta?: string | null;
  modpack_version_event?: string | null;
  minecraft_version_event?: string | null;
  modpack_loader_event?: string | null;
  modpack_loader_version_event?: string | null;
  modpack_channel?: string | null;
  web_linked?: boolean | null;
  web_linked_user_id?: number | null;
  web_linked_display_name?: string | null;
  web_linked_email?: string | null;
  web_linked_avatar_url?: string | null;
  web_linked_at?: string | null;
  web_minecraft_linked_at?: string | null;
  web_minecraft_player_uuid?: string | null;
  web_minecraft_player_name?: string | null;
  launch_timeout_sec?: number | null;
  jvm_args?: string | null;
  game_resolution?: string | null;
  game_fullscreen?: boolean | null;
}

/** Members only the pages use; the core stores them as they are. */
export interface PageConfig {
  ui_scale?: number | null;
  auto_update?: "enabled" | "disabled" | null;
  web_minecraft_sync_status?: "linked" | "unlinked" | null;
  web_minecraft_sync_checked_at?: string | null;
}

export type LauncherConfig = CoreConfig & PageConfig;

// The member list and the interface name the same members.
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
const sameMembers: Same<(typeof CORE_CONFIG_MEMBERS)[number], keyof CoreConfig> = true;
void sameMembers;

/** The game account as the pages hold it: the core's account record, any member possibly missing. */
export type Account = Partial<AuthConfig>;

// Members that only the account record may hold; the page keeps them in memory.
export const ACCOUNT_MEMBERS = ["access_token", "player_name", "player_uuid"] as const;

const DEFAULTS: LauncherConfig = {
  enable_auto_memory: true,
  enable_low_profile_mode: false,
  ui_scale: 1,
  auto_update: "enabled",
  modpack_channel: "stable",
  game_resolution: "1920x1080",
  game_fullscreen: false,
};

// Only missing members get defaults: a stored null stays null.
export function withDefaults(stored: LauncherConfig): LauncherConfig {
  const copy: Record<string, unknown> = { ...stored };
  for (const [k, v] of Object.entries(DEFAULTS)) if (copy[k] === undefined) copy[k] = v;
  if (copy.web_linked !== true && copy.modpack_channel === "beta") copy.modpack_channel = "stable";
  return copy as LauncherConfig;
}

// The text written by save_config: never the account copies.
export function configText(config: LauncherConfig & Account): string {
  const out: Record<string, unknown> = { ...config };
  for (const k of ACCOUNT_MEMBERS) delete out[k];
  return JSON.stringify(out);
}

/** The settings text of get_config as a record; throws on text that is not a JSON object. */
export function parseConfig(text: string): LauncherConfig {
  const value: unknown = JSON.parse(text);
  if (typeof value !== "object" || value === null || Array.isArray(value))
    throw new Error("settings are not a JSON object");
  return value as LauncherConfig;
}

export async function loadConfig(): Promise<LauncherConfig> {
  return parseConfig(await getConfig());
}

export async function storeConfig(config: LauncherConfig): Promise<void> {
  await saveConfig(configText(config));
}

// The members of the web-app link state.
export const LINK_KEYS = [
  "web_linked",
  "web_linked_user_id",
  "web_linked_display_name",
  "web_linked_email",
  "web_linked_avatar_url",
  "web_minecraft_linked_at",
  "web_minecraft_player_uuid",
  "web_minecraft_player_name",
  "web_minecraft_sync_status",
] as const;

export function linkStateChanged(a: LauncherConfig, b: LauncherConfig): boolean {
  return LINK_KEYS.some((k) => (a[k] ?? null) !== (b[k] ?? null));
}
