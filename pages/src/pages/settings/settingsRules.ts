// Rules of the settings page's copy of the settings.
import type { Account, LauncherConfig } from "../../shared/config/config";

export {
  autoMemoryText,
  displayedInstallFolder as channelFolder,
} from "../../shared/install/installRules";

export function normalizeId(v: unknown): string {
  return typeof v === "string" ? v.replace(/-/g, "").trim().toLowerCase() : "";
}

export interface LinkView {
  webLinked: boolean;
  gameLinkPresent: boolean;
  matching: boolean;
  relinkNeeded: boolean;
}

export function linkView(copy: LauncherConfig, account: Account | null): LinkView {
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

/** The file's name kept in the chosen folder ("skin.png" when there is none yet). */
export function inFolder(folder: string, path: string): string {
  const name = path.trim().split(/[\\/]/).pop() || "skin.png";
  const sep = folder.includes("\\") && !folder.includes("/") ? "\\" : "/";
  return folder.replace(/[\\/]+$/, "") + sep + name;
}
