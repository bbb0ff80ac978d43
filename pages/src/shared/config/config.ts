// The player's settings as the pages hold them: read from get_config, written with save_config.
import { getConfig, saveConfig } from "../api/api";

export type LauncherConfig = Record<string, any>;

export type Channel = "stable" | "beta" | "event";

export interface Account {
  player_name?: string;
  player_uuid?: string;
  access_token?: string;
}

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
  const copy: LauncherConfig = { ...stored };
  for (const [k, v] of Object.entries(DEFAULTS)) if (copy[k] === undefined) copy[k] = v;
  if (copy.web_linked !== true && copy.modpack_channel === "beta") copy.modpack_channel = "stable";
  return copy;
}

// The text written by save_config: never the account copies.
export function configText(config: LauncherConfig): string {
  const out: LauncherConfig = { ...config };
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
