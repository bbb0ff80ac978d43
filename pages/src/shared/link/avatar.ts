import { endpoints } from "../bridge/bridge";

/** An absolute avatar address, a storage address for a path in the avatars folder, or null. */
export function normalizeAvatarUrl(
  value: unknown,
  storageBase: string = endpoints.storage,
): string | null {
  if (value === null || value === undefined) return null;
  const text = String(value).trim();
  if (text === "") return null;
  if (/^https?:\/\//i.test(text)) return text;
  const rest = text.replace(/^\/+/, "");
  if (!/^avatars\/[\s\S]/i.test(rest)) return null;
  return `${new URL(storageBase).origin}/${rest}`;
}
