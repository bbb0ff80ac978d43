import type { LauncherConfig } from "../config/config";
import type { LinkStatus } from "./account";

const isSet = (v: unknown) => v !== undefined && v !== null;

/** A new settings object with the link status applied; the web-app login and the game link are separate. */
export function applyLauncherMinecraftLinkStatusToConfig(
  settings: LauncherConfig,
  status: LinkStatus,
  time: string = new Date().toISOString(),
): LauncherConfig {
  const next: LauncherConfig = { ...settings };
  if (!status.linked) {
    delete next.web_minecraft_linked_at;
    delete next.web_minecraft_player_uuid;
    delete next.web_minecraft_player_name;
    next.web_minecraft_sync_status = "unlinked";
    next.web_minecraft_sync_checked_at = time;
    return next;
  }
  const take = <K extends keyof LauncherConfig>(key: K, value: LauncherConfig[K]) => {
    if (isSet(value)) next[key] = value;
  };
  next.web_linked = true;
  take("web_linked_user_id", status.user_id);
  take("web_linked_display_name", status.display_name);
  take("web_linked_email", status.email);
  take("web_linked_avatar_url", status.avatar_url);
  if (!isSet(next.web_linked_at)) next.web_linked_at = time;
  next.web_minecraft_linked_at =
    status.updated_at ??
    (isSet(next.web_minecraft_linked_at) ? next.web_minecraft_linked_at : time);
  take("web_minecraft_player_uuid", status.mc_uuid);
  take("web_minecraft_player_name", status.player_name);
  next.web_minecraft_sync_status = "linked";
  next.web_minecraft_sync_checked_at = time;
  return next;
}
