// Pure rules of the update page.

import type { Channel, LauncherConfig } from "../../shared/config/config";

/** beta only with a linked web-app account; event as stored; anything else stable. */
export function pageChannel(settings: LauncherConfig): Channel {
  if (settings.modpack_channel === "beta") return settings.web_linked === true ? "beta" : "stable";
  if (settings.modpack_channel === "event") return "event";
  return "stable";
}

export {
  autoMemoryText,
  displayedInstallFolder,
  systemMemoryMiB,
} from "../../shared/install/installRules";

export const UPDATE_BUTTON_LABELS: Record<Channel, string> = {
  stable: "UPDATE (MODパック更新)",
  beta: "Update (β版)",
  event: "Update (イベント)",
};

export const FOLDER_LABELS: Record<Channel, string> = {
  stable: "インストールディレクトリ",
  beta: "β版インストールディレクトリ（自動）",
  event: "イベント用インストールディレクトリ（自動）",
};

export const CHANNEL_NAMES: Record<Channel, string> = {
  stable: "",
  beta: "β版",
  event: "イベント",
};
