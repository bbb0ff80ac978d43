import { isObject } from "../bridge/checks";
import { normalizeAvatarUrl } from "./avatar";
import { withDefaults, type LinkDeps } from "./deps";
import { first, untrimmedText } from "./fields";

export interface ExchangeResult {
  ok: true;
  status: "completed";
  user_id: number;
  display_name: string | null;
  email: string | null;
  avatar_url: string | null;
  purpose: string | null;
  link_ticket: string | null;
  link_ticket_expires_at: string | null;
}

const DEADLINE_MS = 120_000;
const FIRST_WAIT_MS = 500;
const RETRY_WAIT_MS = 2_000;

/** The completed exchange, or null when the body is not one. */
export function parseExchangeResult(body: unknown, storageBase: string): ExchangeResult | null {
  if (!isObject(body) || body.ok !== true || body.status !== "completed") return null;
  const userId = first(body, ["user_id", "userId"]);
  if (typeof userId !== "number" || !Number.isFinite(userId)) return null;
  const text = (...paths: string[]) => untrimmedText(first(body, paths));
  return {
    ok: true,
    status: "completed",
    user_id: userId,
    display_name: text(
      "display_name",
      "displayName",
      "profile.display_name",
      "profile.displayName",
    ),
    email: text("email", "profile.email"),
    avatar_url: normalizeAvatarUrl(
      first(body, ["avatar_url", "avatarUrl", "profile.avatar_url", "profile.avatarUrl"]),
      storageBase,
    ),
    purpose: text("purpose"),
    link_ticket: text("link_ticket", "linkTicket"),
    link_ticket_expires_at: text("link_ticket_expires_at", "linkTicketExpiresAt"),
  };
}

function isAbort(e: unknown): boolean {
  return e instanceof Error && (e.name === "AbortError" || e.message === "aborted");
}

const STATUS_ERRORS: Record<number, string> = {
  409: "連携コードは既に使用されています。",
  410: "連携コードの有効期限が切れました。",
  400: "不正な連携リクエストです。",
};

/** Polls the exchange endpoint until the web application hands over the attempt's result. */
export async function waitForLauncherExchange(
  state: string,
  signal?: AbortSignal,
  deps?: Partial<LinkDeps>,
): Promise<ExchangeResult> {
  const d = withDefaults(deps);
  const deadline = d.now() + DEADLINE_MS;
  const url = `${d.webAppBase}/auth/launcher/exchange?state=${encodeURIComponent(state)}`;
  await d.sleep(FIRST_WAIT_MS, signal);
  while (d.now() < deadline) {
    let res: Response;
    try {
      res = await d.fetch(url, { cache: "no-store", signal });
    } catch (e) {
      if (isAbort(e) || signal?.aborted) throw e;
      await d.sleep(RETRY_WAIT_MS, signal);
      continue;
    }
    if (res.status === 202 || res.status === 404) {
      await d.sleep(RETRY_WAIT_MS, signal);
      continue;
    }
    if (res.ok) {
      let body: unknown = null;
      try {
        body = await res.json();
      } catch (e) {
        if (isAbort(e)) throw e;
      }
      const result = parseExchangeResult(body, d.storageBase);
      if (!result) throw new Error("連携応答が不正です。");
      return result;
    }
    throw new Error(STATUS_ERRORS[res.status] ?? `連携交換APIエラー: HTTP ${res.status}`);
  }
  throw new Error("認証タイムアウト（120秒）");
}
