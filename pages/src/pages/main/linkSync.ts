// Start-up link work of the main page: keep the stored web-app link state current,
// and once per web-app user tie the game account to it.
import { closeAuthWindow, logFrontend, openAuthWindow } from "../../shared/api/api";
import type { AuthConfig } from "../../shared/api/types";
import { storeConfig, type LauncherConfig } from "../../shared/config/config";
import { syncLinkStatus } from "../../shared/link/linkState";
import { errorText, isAbort } from "../../shared/core-errors/coreErrors";
import {
  completeLauncherMinecraftLink,
  createLauncherState,
  launcherStartUrl,
  linkedPlayer,
  waitForLauncherExchange,
} from "../../shared/link";
import { endpoints } from "../../shared/bridge/bridge";

export function syncLinkOnMainPage(
  cfg: LauncherConfig,
  token: string,
  save: (next: LauncherConfig) => Promise<void> = storeConfig,
): Promise<LauncherConfig> {
  return syncLinkStatus(cfg, token, save, "[WebLink] dashboard");
}

export function migrationKey(cfg: LauncherConfig): string {
  return "molvarin_web_minecraft_migration_attempted_" + (cfg.web_linked_user_id ?? "unknown");
}

export function needsMigration(cfg: LauncherConfig, token: string): boolean {
  return (
    cfg.web_linked === true &&
    !cfg.web_minecraft_linked_at &&
    cfg.web_minecraft_sync_status !== "unlinked" &&
    localStorage.getItem(migrationKey(cfg)) !== "true" &&
    token.trim() !== ""
  );
}

export interface MigrationUi {
  setOverlay: (on: boolean) => void;
  showLinkComplete: () => void;
  signal: AbortSignal;
}

// Returns the settings after the attempt (changed only when the link completed).
export async function runMigration(
  cfg: LauncherConfig,
  auth: AuthConfig,
  ui: MigrationUi,
): Promise<LauncherConfig> {
  const key = migrationKey(cfg);
  const state = createLauncherState();
  const short = state.slice(0, 8);
  ui.setOverlay(true);
  try {
    logFrontend(
      `[WebLink] start migration baseUrl=${endpoints.webApp} purpose=minecraft_link_migration state=${short}...`,
    );
    await openAuthWindow(launcherStartUrl(state), { mobileMode: true });
    const ex = await waitForLauncherExchange(state, ui.signal);
    if (!ex.link_ticket) {
      logFrontend(
        `[WebLink] migration exchange completed without link_ticket state=${short}... purpose=${ex.purpose || "unknown"}`,
      );
      throw new Error("Webアプリから連携チケットが発行されませんでした。");
    }
    logFrontend(
      `[WebLink] completing migration Minecraft link userId=${ex.user_id} state=${short}...`,
    );
    const player = linkedPlayer(
      await completeLauncherMinecraftLink(ex.link_ticket, auth.access_token),
    );
    const now = new Date().toISOString();
    const next: LauncherConfig = {
      ...cfg,
      web_linked: true,
      web_linked_user_id: ex.user_id,
      web_linked_display_name: ex.display_name,
      web_linked_email: ex.email,
      web_linked_avatar_url: ex.avatar_url,
      web_linked_at: cfg.web_linked_at || now,
      web_minecraft_linked_at: now,
      web_minecraft_player_uuid: player.uuid ?? auth.player_uuid ?? null,
      web_minecraft_player_name: player.name ?? auth.player_name ?? null,
      web_minecraft_sync_status: "linked",
      web_minecraft_sync_checked_at: now,
    };
    await storeConfig(next);
    ui.showLinkComplete();
    await closeAuthWindow().catch(() => {});
    return next;
  } catch (e) {
    if (!isAbort(e)) {
      await closeAuthWindow().catch(() => {});
      logFrontend("[Dashboard] Web/Minecraft migration skipped: " + errorText(e));
    }
    return cfg;
  } finally {
    localStorage.setItem(key, "true");
    ui.setOverlay(false);
  }
}
