// Dates and times the Japanese way, in the player's own time zone: 2026/12/15 02:36, 22:33.

const pad = (n: number) => String(n).padStart(2, "0");

function parse(value: string | number | Date): Date | null {
  const d = value instanceof Date ? value : new Date(value);
  return Number.isNaN(d.getTime()) ? null : d;
}

/**
 * "2026/12/15 02:36"; a date without a time "2026/12/15" (the day as written, in no time
 * zone); text that is no date comes back unchanged.
 */
export function formatDateTime(value: string | number | Date): string {
  const day = typeof value === "string" ? /^(\d{4})-(\d{2})-(\d{2})$/.exec(value.trim()) : null;
  if (day) return `${day[1]}/${day[2]}/${day[3]}`;
  const d = parse(value);
  if (!d) return String(value);
  return `${d.getFullYear()}/${pad(d.getMonth() + 1)}/${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** "22:33" (24-hour); text that is no time comes back unchanged. */
export function formatTimeOfDay(value: string | number | Date): string {
  const d = parse(value);
  if (!d) return String(value);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
}
