// Rules of the settings page's copy of the settings.
export type Settings = Record<string, any>;

export interface Account {
  player_name?: string;
  player_uuid?: string;
  access_token?: string;
}

// Members that only the account record may hold; the page keeps them in memory.
export const ACCOUNT_MEMBERS = ["access_token", "player_name", "player_uuid"] as const;

const DEFAULTS: Settings = {
  enable_auto_memory: true,
  enable_low_profile_mode: false,
  ui_scale: 1,
  auto_update: "enabled",
  modpack_channel: "stable",
  game_resolution: "1920x1080",
  game_fullscreen: false,
};

// Only missing members get defaults: a stored null stays null.
export function withDefaults(stored: Settings): Settings {
  const copy: Settings = { ...stored };
  for (const [k, v] of Object.entries(DEFAULTS)) if (copy[k] === undefined) copy[k] = v;
  if (copy.web_linked !== true && copy.modpack_channel === "beta") copy.modpack_channel = "stable";
  return copy;
}

// The text written by save_config: never the account copies.
export function settingsText(copy: Settings): string {
  const out: Settings = { ...copy };
  for (const k of ACCOUNT_MEMBERS) delete out[k];
  return JSON.stringify(out);
}

export function channelFolder(installPath: unknown, suffix: "beta" | "event"): string {
  if (typeof installPath !== "string") return "";
  const path = installPath.trim().replace(/[\\/]+$/, "");
  if (!path) return "";
  if (/^[A-Za-z]:$/.test(path)) return `${path}\\main-${suffix}`;
  const cut = Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/"));
  if (cut < 0) return `${path}-${suffix}`;
  const last = path.slice(cut + 1) || "main";
  return `${path.slice(0, cut + 1)}${last}-${suffix}`;
}

export function autoMemoryText(systemBytes: number): string {
  const gb = Math.floor(systemBytes / 1024 / 1024 / 1024);
  const mb = Math.floor(systemBytes / 1024 / 1024 / 2);
  return `システムメモリ (${gb}GB) の50%を割り当てます: ${mb} MB`;
}

export function normalizeId(v: unknown): string {
  return typeof v === "string" ? v.replace(/-/g, "").trim().toLowerCase() : "";
}

export interface LinkView {
  webLinked: boolean;
  gameLinkPresent: boolean;
  matching: boolean;
  relinkNeeded: boolean;
}

export function linkView(copy: Settings, account: Account | null): LinkView {
  const webLinked = copy.web_linked === true;
  const linkedId = normalizeId(copy.web_minecraft_player_uuid);
  const gameLinkPresent = !!copy.web_minecraft_linked_at && linkedId !== "";
  const ownId = normalizeId(account?.player_uuid);
  const matching = webLinked && gameLinkPresent && ownId !== "" && ownId === linkedId;
  return {
    webLinked,
    gameLinkPresent,
    matching,
    relinkNeeded: webLinked && gameLinkPresent && !matching,
  };
}

export const RESOLUTIONS: Array<[string, string]> = [
  ["854x480", "SD (854 x 480)"],
  ["1280x720", "HD (1280 x 720)"],
  ["1366x768", "HD+ (1366 x 768)"],
  ["1600x900", "HD+ (1600 x 900)"],
  ["1920x1080", "Full HD (1920 x 1080)"],
  ["2560x1440", "WQHD (2560 x 1440)"],
  ["3840x2160", "4K UHD (3840 x 2160)"],
];

export const ZOOMS: Array<[number, string]> = [
  [0.5, "50%"],
  [0.75, "75%"],
  [0.8, "80%"],
  [1, "100% (デフォルト)"],
  [1.25, "125%"],
  [1.5, "150%"],
  [2, "200%"],
];
