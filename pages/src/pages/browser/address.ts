/** The address to frame: http and https only, anything else (javascript:, data:, file:, ours) is none. */
export function frameableAddress(raw: string | null): string | null {
  if (!raw) return null;
  let url: URL;
  try {
    url = new URL(raw.trim());
  } catch {
    return null;
  }
  return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
}

export function caption(title: string | null, address: string): string {
  return `${title ? title : "ブラウザ"} - ${address}`;
}
