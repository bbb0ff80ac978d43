// What the settings and update pages show of an install: its folders and the automatic memory.
import type { Channel } from "../config/config";

/**
 * The folder shown for a channel: stable's is the install path as it is, beta's and event's
 * sit beside it with the channel as suffix. Anything but a string gives "". The core computes
 * the real instance directory itself.
 */
export function displayedInstallFolder(installPath: unknown, channel: Channel): string {
  if (typeof installPath !== "string") return "";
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
