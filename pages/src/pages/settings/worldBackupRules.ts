// How the world backup tab words a backup: its time, why it was taken, its size.
import type { SnapshotReason } from "../../shared/api/worldBackups";

/** "2027年1月5日 5:35" in the player's time zone. */
export function japaneseDateTime(ms: number, timeZone?: string): string {
  const parts = new Intl.DateTimeFormat("ja-JP", {
    year: "numeric",
    month: "numeric",
    day: "numeric",
    hour: "numeric",
    minute: "2-digit",
    hourCycle: "h23",
    timeZone,
  }).formatToParts(new Date(ms));
  const get = (type: string) => parts.find((p) => p.type === type)?.value ?? "";
  return `${get("year")}年${get("month")}月${get("day")}日 ${get("hour")}:${get("minute")}`;
}

const REASONS: Record<SnapshotReason, string> = {
  update: "更新前",
  exit: "ゲーム終了時",
  manual: "手動",
  restore: "復元前",
};

export function reasonLabel(reason: SnapshotReason): string {
  return REASONS[reason];
}

/** Bytes in the largest unit that keeps a whole number in front: "512 B", "1.5 KB", "2.0 GB". */
export function sizeText(bytes: number): string {
  const units = ["B", "KB", "MB", "GB", "TB"];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return unit === 0 ? `${bytes} B` : `${value.toFixed(1)} ${units[unit]}`;
}

/** The counts of update backups a player may keep. */
export const KEEP_UPDATE_CHOICES = [1, 2, 3, 5, 10];

/** Progress as a whole percentage; 0 when nothing is known yet. */
export function percent(done: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.floor((done / total) * 100));
}
