// Account tab flows: the link state sync, linking, unlinking and the two logouts.
import { closeAuthWindow, logFrontend, logout, openAuthWindow } from "../../shared/api/api";
import {
  completeLauncherMinecraftLink,
  completeLauncherMinecraftTokenUnlink,
  createLauncherState,
  launcherStartUrl,
  waitForLauncherExchange,
} from "../../shared/link";
import { linkedPlayer } from "../../shared/link/account";
import { endpoints } from "../../shared/bridge/bridge";
import { type Account, type LauncherConfig } from "../../shared/config/config";
import { syncLinkStatus } from "../../shared/link/linkState";
import { errorText, isAbort } from "../../shared/core-errors/coreErrors";
import { normalizeId } from "./settingsRules";

export interface FlowContext {
  copy: () => LauncherConfig;
  account: () => Account | null;
  save: (next: LauncherConfig) => Promise<void>; // saves and replaces the copy
  showError: (text: string) => void;
  showInfo: (text: string) => void;
}

export const LINK_DONE =
  "WebアプリとMinecraftアカウントの連携が完了しました。別アカウントで連携したい場合は、設定からログアウトまたはMinecraft連携解除を行ってください。";
export const ALREADY_LINKED =
  "このMinecraftアカウントは既にWebアプリと連携済みです。ランチャーに連携済みのアカウント情報を表示します。別のアカウントで利用する場合は、先にMinecraft連携を解除してください。";

export async function syncLinkState(
  cfg: LauncherConfig,
  token: string | undefined,
  save: (s: LauncherConfig) => Promise<void>,
): Promise<LauncherConfig> {
  const t = (token ?? "").trim();
  if (!t) return cfg;
  return syncLinkStatus(cfg, t, save, "[WebLink]");
}

export function requireToken(ctx: FlowContext, feature = "Webアプリ連携"): string | null {
  const token = (ctx.account()?.access_token ?? "").trim();
  if (token) return token;
  ctx.showError(
    `先に Microsoft アカウントでMinecraftへログインしてください。${feature}には、現在のMinecraftアカウント確認が必要です。`,
  );
  return null;
}

export async function linkAccount(
  ctx: FlowContext,
  token: string,
  signal: AbortSignal,
): Promise<void> {
  const state = createLauncherState();
  const short = state.slice(0, 8);
  const url = launcherStartUrl(state);
  try {
    logFrontend(
      `[WebLink] start manual link baseUrl=${endpoints.webApp} purpose=minecraft_link_migration state=${short}...`,
    );
    await openAuthWindow(url, { mobileMode: true });
    const ex = await waitForLauncherExchange(state, signal);
    if (!ex.link_ticket) {
      logFrontend(
        `[WebLink] exchange completed without link_ticket state=${short}... purpose=${ex.purpose || "unknown"}`,
      );
      throw new Error("Webアプリから連携チケットが発行されませんでした。");
    }
    logFrontend(`[WebLink] completing Minecraft link userId=${ex.user_id} state=${short}...`);
    const player = linkedPlayer(await completeLauncherMinecraftLink(ex.link_ticket, token));
    const copy = ctx.copy();
    const acc = ctx.account();
    const now = new Date().toISOString();
    await ctx.save({
      ...copy,
      web_linked: true,
      web_linked_user_id: ex.user_id,
      web_linked_display_name: ex.display_name,
      web_linked_email: ex.email,
      web_linked_avatar_url: ex.avatar_url,
      web_linked_at: now,
      web_minecraft_linked_at: now,
      web_minecraft_player_uuid: player.uuid ?? acc?.player_uuid ?? null,
      web_minecraft_player_name: player.name ?? acc?.player_name ?? null,
      web_minecraft_sync_status: "linked",
      web_minecraft_sync_checked_at: now,
      modpack_channel:
        copy.modpack_channel === "beta" || copy.modpack_channel === "event"
          ? copy.modpack_channel
          : "stable",
    });
    await closeAuthWindow().catch(() => {});
    ctx.showInfo(LINK_DONE);
  } catch (e) {
    if (isAbort(e)) return;
    await closeAuthWindow().catch(() => {});
    const text = errorText(e);
    if (text.includes("already_linked")) {
      await syncLinkState(ctx.copy(), token, ctx.save);
      logFrontend(
        `[WebLink] manual link found existing Minecraft link; synced current DB owner state=${short}...`,
      );
      ctx.showInfo(ALREADY_LINKED);
    } else {
      logFrontend(`[WebLink] manual link failed state=${short}... error=${text}`);
      ctx.showError(
        `Webアプリ連携に失敗しました: ${text}\nWebアプリ連携は解除していません。現在のMinecraftアカウントで再度連携してください。`,
      );
    }
  }
}

const GAME_LINK: (keyof LauncherConfig)[] = [
  "web_minecraft_linked_at",
  "web_minecraft_player_uuid",
  "web_minecraft_player_name",
];

export async function gameLogout(ctx: FlowContext): Promise<void> {
  await logout();
  const next = { ...ctx.copy() };
  const cleared: (keyof LauncherConfig)[] = [
    ...GAME_LINK,
    "web_minecraft_sync_status",
    "web_minecraft_sync_checked_at",
  ];
  for (const k of cleared) delete next[k];
  await ctx.save(next);
  logFrontend(
    "[Account] Minecraft logout confirmed; local Web/Minecraft link state cleared. Web app account link remains.",
  );
}

export async function webLogout(ctx: FlowContext): Promise<void> {
  const next: LauncherConfig = { ...ctx.copy(), web_linked: false };
  const cleared: (keyof LauncherConfig)[] = [
    "web_linked_user_id",
    "web_linked_display_name",
    "web_linked_email",
    "web_linked_avatar_url",
    "web_linked_at",
    ...GAME_LINK,
    "web_minecraft_sync_status",
    "web_minecraft_sync_checked_at",
  ];
  for (const k of cleared) delete next[k];
  next.modpack_channel = next.modpack_channel === "event" ? "event" : "stable";
  await ctx.save(next);
  logFrontend("[WebLink] local Web app logout completed. Server-side links were not changed.");
}

export const MISMATCH =
  "現在ログイン中のMinecraftアカウントと、保存されているWebアプリ連携中のMinecraftアカウントが一致しません。該当するMinecraftアカウントでログインしてから解除してください。";

export async function unlinkGame(ctx: FlowContext, token: string): Promise<void> {
  const copy = ctx.copy();
  const id = normalizeId(copy.web_minecraft_player_uuid);
  logFrontend(
    `[WebLink] start Minecraft token unlink baseUrl=${endpoints.webApp} localUserId=${copy.web_linked_user_id ?? "unknown"} mcUuid=${id}`,
  );
  const clear = async () => {
    const next: LauncherConfig = { ...ctx.copy() };
    for (const k of GAME_LINK) delete next[k];
    next.web_minecraft_sync_status = "unlinked";
    next.web_minecraft_sync_checked_at = new Date().toISOString();
    await ctx.save(next);
  };
  try {
    await completeLauncherMinecraftTokenUnlink(token);
    await clear();
    logFrontend(`[WebLink] Minecraft token unlink completed mcUuid=${id}`);
    ctx.showInfo("Minecraft連携を解除しました。");
  } catch (e) {
    const text = errorText(e);
    if (text.includes("not_linked")) {
      await clear();
      logFrontend(
        `[WebLink] Minecraft token unlink reported not_linked; local Minecraft link state cleared mcUuid=${id}`,
      );
      ctx.showInfo("Minecraft連携を解除しました。");
      return;
    }
    logFrontend(`[WebLink] Minecraft token unlink failed mcUuid=${id} error=${text}`);
    ctx.showError("Minecraft連携解除に失敗しました: " + text);
  }
}
