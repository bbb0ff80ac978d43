// Pure rules of the update page.

import type { Channel, LauncherConfig } from "../../shared/config/config";

/** beta only with a linked web-app account; event as stored; anything else stable. */
export function pageChannel(settings: LauncherConfig): Channel {
  if (settings.modpack_channel === "beta") return settings.web_linked === true ? "beta" : "stable";
  if (settings.modpack_channel === "event") return "event";
  return "stable";
}

/** The folder shown for a channel; the core computes the real instance directory itself. */
export function displayedInstallFolder(installPath: string, channel: Channel): string {
  if (channel === "stable") return installPath;
  const suffix = `-${channel}`;
  const base = installPath.trim().replace(/[\\/]+$/, "");
  if (base === "") return "";
  if (/^[A-Za-z]:$/.test(base)) return `${base}\\main${suffix}`;
  const cut = Math.max(base.lastIndexOf("\\"), base.lastIndexOf("/"));
  if (cut < 0) return base + suffix;
  const last = base.slice(cut + 1);
  return base.slice(0, cut + 1) + (last === "" ? "main" : last) + suffix;
}

const GiB = 1024 * 1024 * 1024;
const MiB = 1024 * 1024;

export function autoMemoryText(systemMemory: number): string {
  const gb = Math.floor(systemMemory / GiB);
  const half = Math.floor(Math.floor(systemMemory / MiB) / 2);
  return `システムメモリ (${gb}GB) の50%を割り当てます: ${half} MB`;
}

export function systemMemoryMiB(systemMemory: number): number {
  return Math.floor(systemMemory / MiB);
}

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
