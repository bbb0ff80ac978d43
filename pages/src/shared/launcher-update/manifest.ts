import { endpoints } from "../bridge/bridge";
import { isObject } from "../bridge/checks";
import { currentPlatform } from "../platform/platform";
import { compareVersions, LAUNCHER_VERSION } from "./version";

export const UPDATE_MANIFEST_PATH = "/modpacks/molvarin-launcher/launcher/latest.json";
/** A storage that takes the request and never answers gives no update after this long. */
export const UPDATE_CHECK_DEADLINE_MS = 8000;

export interface LauncherUpdateInfo {
  latest_version: string;
  mandatory: false;
  release_channel: "stable";
  release_date: string;
  download: { url: string; size_bytes: number; signature: string };
  release_notes: { summary: string; url: string };
}

const text = (v: unknown) => (v === undefined || v === null ? "" : String(v));

/**
 * The update record of a parsed manifest for this machine's installer, or null (with the
 * reason on the console). A machine no installer build runs on is offered nothing.
 */
export function updateInfoFromManifest(
  manifest: unknown,
  platform: string | null = currentPlatform().updateKey,
): LauncherUpdateInfo | null {
  if (platform === null) {
    console.warn("[fetchAppVersion] no launcher build runs on this machine");
    return null;
  }
  const platforms = isObject(manifest) ? manifest.platforms : undefined;
  const entry = isObject(platforms) ? platforms[platform] : undefined;
  if (!isObject(entry) || typeof entry.url !== "string" || entry.url === "") {
    console.warn(`[fetchAppVersion] ${platform} entry missing in latest.json`);
    return null;
  }
  const m = manifest as Record<string, unknown>;
  const info: LauncherUpdateInfo = {
    latest_version: text(m.version).trim(),
    mandatory: false,
    release_channel: "stable",
    release_date: text(m.pub_date),
    download: { url: entry.url, size_bytes: 0, signature: text(entry.signature) },
    release_notes: { summary: text(m.notes), url: "" },
  };
  if (info.latest_version === "") {
    console.warn("[fetchAppVersion] latest_version empty in latest.json");
    return null;
  }
  return info;
}

/** Reads the published update manifest, never from a cache; null when there is nothing usable. */
export async function fetchAppVersion(
  fetchFn: typeof fetch = (i, init) => fetch(i, init),
  storageBase: string = endpoints.storage,
  platform: string | null = currentPlatform().updateKey,
): Promise<LauncherUpdateInfo | null> {
  try {
    const res = await fetchFn(`${storageBase}${UPDATE_MANIFEST_PATH}`, {
      cache: "no-store",
      signal: AbortSignal.timeout(UPDATE_CHECK_DEADLINE_MS),
    });
    if (!res.ok) {
      console.warn("[fetchAppVersion] latest.json fetch failed", res.status, res.statusText);
      return null;
    }
    return updateInfoFromManifest(await res.json(), platform);
  } catch (e) {
    console.warn("[fetchAppVersion] unexpected error", e);
    return null;
  }
}

export function isUpdateAvailable(info: LauncherUpdateInfo | null): info is LauncherUpdateInfo {
  return info !== null && compareVersions(info.latest_version, LAUNCHER_VERSION) > 0;
}
