// Keeping the stored web-app link state in step with the web application.
import { logFrontend } from "../api/api";
import { errorText } from "../core-errors/coreErrors";
import { linkStateChanged, type LauncherConfig } from "../config/config";
// Through the folder's index, which the page tests replace.
import {
  applyLauncherMinecraftLinkStatusToConfig,
  fetchLauncherMinecraftLinkStatus,
} from "./index";

/**
 * Asks the web application for the game account's link and saves the settings when the
 * link state changed. Resolves to the settings after the sync; a failure is logged and
 * leaves them as they were. `label` opens every log line.
 */
export async function syncLinkStatus(
  cfg: LauncherConfig,
  token: string,
  save: (next: LauncherConfig) => Promise<void>,
  label: string,
): Promise<LauncherConfig> {
  try {
    const status = await fetchLauncherMinecraftLinkStatus(token);
    const next = applyLauncherMinecraftLinkStatusToConfig(cfg, status);
    if (!linkStateChanged(cfg, next)) return cfg;
    await save(next);
    logFrontend(
      `${label} synced Minecraft link status linked=${status.linked} userId=${status.user_id ?? "none"} mcUuid=${status.mc_uuid ?? "none"}`,
    );
    return next;
  } catch (e) {
    logFrontend(`${label} failed to sync Minecraft link status: ` + errorText(e));
    return cfg;
  }
}
