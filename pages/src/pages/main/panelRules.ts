// Pure rules of the main page panels: read notices, chat filtering and the map mode.

export interface NoticeLike {
  id: string;
}

export function unreadCount(notices: NoticeLike[], readIds: string[]): number {
  const read = new Set(readIds);
  return notices.filter((n) => !read.has(n.id)).length;
}

// Stored read ids; anything that is not an array of texts counts as none.
export function parseReadIds(text: string | null): string[] {
  if (!text) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
  } catch {
    return [];
  }
}

export function markRead(readIds: string[], id: string): string[] {
  return readIds.includes(id) ? readIds : [...readIds, id];
}

export interface ChatLine {
  username: string;
  message: string;
  timestamp: string;
}

export function visibleChat(chat: ChatLine[], search: string, newestFirst: boolean): ChatLine[] {
  const needle = search.toLowerCase();
  const shown = needle
    ? chat.filter(
        (c) =>
          c.message.toLowerCase().includes(needle) || c.username.toLowerCase().includes(needle),
      )
    : chat.slice();
  const time = (c: ChatLine) => {
    const t = Date.parse(c.timestamp);
    return Number.isNaN(t) ? 0 : t;
  };
  shown.sort((a, b) => (newestFirst ? time(b) - time(a) : time(a) - time(b)));
  return shown;
}

export type MapMode = "primary" | "secondary" | "background_only";

export interface MapDecision {
  mode: MapMode;
  log?: string;
}

// After the reachability checks of a new primary address (secondary only asked when needed).
export function modeAfterChecks(primaryOk: boolean, secondaryOk?: boolean): MapDecision {
  if (primaryOk) return { mode: "primary" };
  if (secondaryOk)
    return { mode: "secondary", log: "Dynmap primary unreachable. Switched to secondary URL." };
  return {
    mode: "background_only",
    log: "Dynmap primary/secondary unreachable. Showing background only.",
  };
}

// Whether a frame load error in this mode needs the secondary address checked first.
export function errorNeedsSecondaryCheck(mode: MapMode): boolean {
  return mode === "primary";
}

export function modeAfterFrameError(mode: MapMode, secondaryOk?: boolean): MapDecision {
  if (mode === "primary") {
    if (secondaryOk)
      return {
        mode: "secondary",
        log: "Dynmap iframe error on primary. Switched to secondary URL.",
      };
    return {
      mode: "background_only",
      log: "Dynmap iframe error on primary and secondary unreachable. Showing background only.",
    };
  }
  if (mode === "secondary")
    return {
      mode: "background_only",
      log: "Dynmap iframe error on secondary. Showing background only.",
    };
  return { mode };
}

export const MAP_WORLDS = [
  { world: "lobby", zoom: 4, label: "ロビー" },
  { world: "main", zoom: 3, label: "メイン" },
  { world: "resource", zoom: 3, label: "資源" },
  { world: "nether", zoom: 3, label: "ネザー" },
  { world: "the_end", zoom: 3, label: "ジ・エンド" },
] as const;

export function worldUrl(origin: string, world: string): string {
  const zoom = MAP_WORLDS.find((w) => w.world === world)?.zoom ?? 3;
  return `${origin}?worldname=${world}&mapname=flat&zoom=${zoom}&nopanel=true&hidechat=true`;
}
