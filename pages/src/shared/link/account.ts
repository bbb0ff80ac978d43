import { isObject } from "../bridge/checks";
import { normalizeAvatarUrl } from "./avatar";
import { withDefaults, type LinkDeps } from "./deps";
import { first, trimmedText } from "./fields";

export interface LinkStatus {
  ok: true;
  linked: boolean;
  user_id: number | null;
  display_name: string | null;
  email: string | null;
  avatar_url: string | null;
  mc_uuid: string | null;
  player_name: string | null;
  linked_source: string | null;
  updated_at: string | null;
}

function replyErrorMessage(body: unknown, status: number): string {
  if (isObject(body)) {
    const v = body.error !== undefined && body.error !== null ? body.error : body.message;
    if (typeof v === "string" && v.trim() !== "") return v;
  }
  return `HTTP ${status}`;
}

/** POSTs a JSON body to the web application and returns the reply body; a failure status throws. */
async function post(
  path: string,
  body: Record<string, string>,
  deps?: Partial<LinkDeps>,
): Promise<unknown> {
  const d = withDefaults(deps);
  const res = await d.fetch(`${d.webAppBase}${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
    cache: "no-store",
  });
  let data: unknown;
  if ((res.headers.get("content-type") ?? "").includes("application/json")) {
    data = await res.json().catch(() => null);
  } else {
    data = await res.text().catch(() => "");
  }
  if (!res.ok) throw new Error(replyErrorMessage(data, res.status));
  return data;
}

/**
 * The game account a link reply names (either spelling of each member); a member that is
 * missing or null is undefined. The values are passed on as the reply holds them.
 */
export function linkedPlayer(body: unknown): {
  uuid: string | undefined;
  name: string | undefined;
} {
  return {
    uuid: first(body, ["player_uuid", "playerUuid"]) as string | undefined,
    name: first(body, ["player_name", "playerName"]) as string | undefined,
  };
}

export function completeLauncherMinecraftLink(
  linkTicket: string,
  accessToken: string,
  deps?: Partial<LinkDeps>,
) {
  return post(
    "/account/minecraft/link/launcher",
    { link_ticket: linkTicket, minecraft_access_token: accessToken },
    deps,
  );
}

export function completeLauncherMinecraftTokenUnlink(
  accessToken: string,
  deps?: Partial<LinkDeps>,
) {
  return post(
    "/account/minecraft/unlink/launcher-token",
    { minecraft_access_token: accessToken },
    deps,
  );
}

function userId(v: unknown): number | null {
  if (typeof v === "number") return Number.isFinite(v) ? v : null;
  if (typeof v === "string" && v.trim() !== "") {
    const n = Number(v);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

export function parseLinkStatus(body: unknown, storageBase: string): LinkStatus | null {
  if (!isObject(body) || body.ok !== true) return null;
  const linked = body.linked === true;
  const text = (...paths: string[]) => trimmedText(first(body, paths));
  return {
    ok: true,
    linked,
    user_id: linked
      ? userId(first(body, ["user_id", "userId", "user.user_id", "user.userId"]))
      : null,
    display_name: text("display_name", "displayName", "user.display_name", "user.displayName"),
    email: text("email", "user.email"),
    avatar_url: normalizeAvatarUrl(
      first(body, ["avatar_url", "avatarUrl", "user.avatar_url", "user.avatarUrl"]),
      storageBase,
    ),
    mc_uuid: text("mc_uuid", "mcUuid", "player_uuid", "playerUuid"),
    player_name: text("player_name", "playerName"),
    linked_source: text("linked_source", "linkedSource"),
    updated_at: text("updated_at", "updatedAt"),
  };
}

export async function fetchLauncherMinecraftLinkStatus(
  accessToken: string,
  deps?: Partial<LinkDeps>,
): Promise<LinkStatus> {
  const d = withDefaults(deps);
  const body = await post(
    "/account/minecraft/link/status/launcher-token",
    { minecraft_access_token: accessToken },
    d,
  );
  const status = parseLinkStatus(body, d.storageBase);
  if (!status) throw new Error("Minecraft連携状態の応答が不正です。");
  return status;
}
