import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeWeb } from "./testing";
import {
  applyLauncherMinecraftLinkStatusToConfig,
  completeLauncherMinecraftLink,
  completeLauncherMinecraftTokenUnlink,
  createLauncherState,
  fetchLauncherMinecraftLinkStatus,
  launcherStartUrl,
  normalizeAvatarUrl,
  parseLinkStatus,
  waitForLauncherExchange,
  type LinkStatus,
} from "./index";

afterEach(() => vi.restoreAllMocks());

const completed = { ok: true, status: "completed", user_id: 7 };

describe("createLauncherState", () => {
  it("encodes 24 random bytes as 32 address-safe characters", () => {
    const state = createLauncherState((b) => b.fill(0xfb));
    expect(state).toBe("-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7");
  });

  it("draws from crypto.getRandomValues, never Math.random", () => {
    const rnd = vi.spyOn(Math, "random").mockImplementation(() => {
      throw new Error("Math.random used");
    });
    const spy = vi.spyOn(crypto, "getRandomValues");
    const a = createLauncherState();
    const b = createLauncherState();
    expect(a).toMatch(/^[A-Za-z0-9_-]{32}$/);
    expect(a).not.toBe(b);
    expect(spy).toHaveBeenCalledTimes(2);
    expect(rnd).not.toHaveBeenCalled();
  });

  it("builds the start page address", () => {
    expect(launcherStartUrl("a+b", { webAppBase: "https://app.test" })).toBe(
      "https://app.test/auth/launcher/start?state=a%2Bb&purpose=minecraft_link_migration",
    );
  });
});

describe("waitForLauncherExchange", () => {
  it("waits through 404 and network failures, then maps the completed body", async () => {
    const web = fakeWeb([
      { status: 404 },
      "network-error",
      { status: 202 },
      {
        status: 200,
        body: {
          ok: true,
          status: "completed",
          userId: 42,
          profile: { displayName: " Alice ", email: "a@x.test", avatarUrl: "/avatars/42.png" },
          purpose: "minecraft_link_migration",
          linkTicket: "T-1",
          link_ticket_expires_at: "  ",
        },
      },
    ]);
    const result = await waitForLauncherExchange("s/+=", undefined, web.deps);
    expect(result).toEqual({
      ok: true,
      status: "completed",
      user_id: 42,
      display_name: " Alice ",
      email: "a@x.test",
      avatar_url: "https://storage.test/avatars/42.png",
      purpose: "minecraft_link_migration",
      link_ticket: "T-1",
      link_ticket_expires_at: null,
    });
    expect(web.requests.map((r) => r.url)).toEqual(
      Array(4).fill("https://app.test/auth/launcher/exchange?state=s%2F%2B%3D"),
    );
    expect(web.requests[0].init?.cache).toBe("no-store");
    expect(web.requests.map((r) => r.at - 1_000_000)).toEqual([500, 2500, 4500, 6500]);
  });

  it("ends with the timeout text and starts no request after the deadline", async () => {
    const web = fakeWeb([{ status: 202 }]);
    await expect(waitForLauncherExchange("s", undefined, web.deps)).rejects.toThrow(
      "認証タイムアウト（120秒）",
    );
    expect(web.requests.length).toBe(60);
    expect(Math.max(...web.requests.map((r) => r.at - 1_000_000))).toBeLessThan(120_000);
  });

  it.each([
    [
      { status: 200, body: { ok: true, status: "completed", user_id: "7" } },
      "連携応答が不正です。",
    ],
    [{ status: 200, body: { ok: true, status: "pending", user_id: 7 } }, "連携応答が不正です。"],
    [{ status: 200, body: "not json", type: "text/plain" }, "連携応答が不正です。"],
    [{ status: 409 }, "連携コードは既に使用されています。"],
    [{ status: 410 }, "連携コードの有効期限が切れました。"],
    [{ status: 400 }, "不正な連携リクエストです。"],
    [{ status: 500 }, "連携交換APIエラー: HTTP 500"],
  ])("%j fails with %s", async (reply, text) => {
    const web = fakeWeb([reply]);
    await expect(waitForLauncherExchange("s", undefined, web.deps)).rejects.toThrow(text);
    expect(web.requests.length).toBe(1);
  });

  it("rejects at once with aborted when the signal fires during a wait", async () => {
    const web = fakeWeb([{ status: 202 }]);
    const controller = new AbortController();
    const started = Date.now();
    const pending = waitForLauncherExchange("s", controller.signal, {
      ...web.deps,
      sleep: undefined,
    });
    setTimeout(() => controller.abort(), 20);
    await expect(pending).rejects.toThrow("aborted");
    expect(Date.now() - started).toBeLessThan(400);
    expect(web.requests.length).toBe(0);
  });

  it("accepts a completed body with a numeric user id only", async () => {
    const web = fakeWeb([{ status: 200, body: completed }]);
    const r = await waitForLauncherExchange("s", undefined, web.deps);
    expect(r.user_id).toBe(7);
    expect(r.display_name).toBeNull();
    expect(r.avatar_url).toBeNull();
  });
});

describe("link status and the POST calls", () => {
  it("sends exactly the listed members as JSON", async () => {
    const web = fakeWeb([{ status: 200, body: { ok: true } }]);
    await completeLauncherMinecraftLink("T-1", "mc-token", web.deps);
    await completeLauncherMinecraftTokenUnlink("mc-token", web.deps);
    const [link, unlink] = web.requests;
    expect(link.url).toBe("https://app.test/account/minecraft/link/launcher");
    expect(link.init?.method).toBe("POST");
    expect(link.init?.headers).toEqual({ "Content-Type": "application/json" });
    expect(link.init?.body).toBe('{"link_ticket":"T-1","minecraft_access_token":"mc-token"}');
    expect(unlink.url).toBe("https://app.test/account/minecraft/unlink/launcher-token");
    expect(unlink.init?.body).toBe('{"minecraft_access_token":"mc-token"}');
  });

  it.each([
    [{ status: 409, body: { error: "already_linked" } }, "already_linked"],
    [{ status: 404, body: { error: null, message: "not_linked" } }, "not_linked"],
    [{ status: 400, body: { error: "  ", message: "m" } }, "HTTP 400"],
    [{ status: 500, body: { error: { code: 1 } } }, "HTTP 500"],
    [{ status: 502, body: "<html>bad gateway</html>", type: "text/html" }, "HTTP 502"],
    [{ status: 503, body: "{broken", type: "application/json" }, "HTTP 503"],
  ])("%j throws %s", async (reply, text) => {
    const web = fakeWeb([reply]);
    await expect(completeLauncherMinecraftTokenUnlink("t", web.deps)).rejects.toThrow(text);
  });

  it("maps a linked status, converting a string user id", async () => {
    const web = fakeWeb([
      {
        status: 200,
        body: {
          ok: true,
          linked: true,
          user: { userId: "42", displayName: "  Bob ", avatar_url: "HTTPS://CDN.TEST/A.PNG" },
          playerUuid: " uuid-1 ",
          playerName: "",
          linkedSource: "launcher",
          updatedAt: "2025-01-02T03:04:05Z",
        },
      },
    ]);
    const s = await fetchLauncherMinecraftLinkStatus("t", web.deps);
    expect(web.requests[0].url).toBe(
      "https://app.test/account/minecraft/link/status/launcher-token",
    );
    expect(s).toEqual({
      ok: true,
      linked: true,
      user_id: 42,
      display_name: "Bob",
      email: null,
      avatar_url: "HTTPS://CDN.TEST/A.PNG",
      mc_uuid: "uuid-1",
      player_name: null,
      linked_source: "launcher",
      updated_at: "2025-01-02T03:04:05Z",
    });
  });

  it("gives a null user id when not linked and refuses a body without ok", async () => {
    expect(
      parseLinkStatus({ ok: true, linked: false, user_id: "42" }, "https://s.test")?.user_id,
    ).toBeNull();
    expect(
      parseLinkStatus({ ok: true, linked: "true", user_id: 1 }, "https://s.test")?.linked,
    ).toBe(false);
    const web = fakeWeb([{ status: 200, body: { linked: true } }]);
    await expect(fetchLauncherMinecraftLinkStatus("t", web.deps)).rejects.toThrow(
      "Minecraft連携状態の応答が不正です。",
    );
  });
});

describe("normalizeAvatarUrl", () => {
  it.each([
    ["/avatars/u/1.png", "https://storage.test/avatars/u/1.png"],
    ["//Avatars/x", "https://storage.test/Avatars/x"],
    ["avatars/", null],
    ["images/1.png", null],
    ["HTTP://EXAMPLE.TEST/A.PNG", "HTTP://EXAMPLE.TEST/A.PNG"],
    ["  https://a.test/x  ", "https://a.test/x"],
    ["   ", null],
    [null, null],
    [undefined, null],
    ["javascript:alert(1)", null],
  ])("%j gives %j", (value, expected) => {
    expect(normalizeAvatarUrl(value, "https://storage.test/base")).toBe(expected);
  });
});

describe("applyLauncherMinecraftLinkStatusToConfig", () => {
  const T = "2025-06-01T00:00:00.000Z";
  const status = (over: Partial<LinkStatus>): LinkStatus => ({
    ok: true,
    linked: true,
    user_id: null,
    display_name: null,
    email: null,
    avatar_url: null,
    mc_uuid: null,
    player_name: null,
    linked_source: null,
    updated_at: null,
    ...over,
  });

  it("fills the linked members, keeping stored values where the status has none", () => {
    const before = {
      install_path: "/p",
      web_linked_display_name: "Old",
      web_linked_at: "2024-01-01",
      web_minecraft_player_name: "Steve",
    };
    const after = applyLauncherMinecraftLinkStatusToConfig(
      before,
      status({ user_id: 9, mc_uuid: "u-1" }),
      T,
    );
    expect(after).toEqual({
      install_path: "/p",
      web_linked: true,
      web_linked_user_id: 9,
      web_linked_display_name: "Old",
      web_linked_at: "2024-01-01",
      web_minecraft_linked_at: T,
      web_minecraft_player_uuid: "u-1",
      web_minecraft_player_name: "Steve",
      web_minecraft_sync_status: "linked",
      web_minecraft_sync_checked_at: T,
    });
    expect(before).not.toHaveProperty("web_linked");
    expect(
      applyLauncherMinecraftLinkStatusToConfig(after, status({ updated_at: "U" }), T)
        .web_minecraft_linked_at,
    ).toBe("U");
    expect(applyLauncherMinecraftLinkStatusToConfig({}, status({}), T).web_linked_at).toBe(T);
  });

  it("a not-linked status removes the game link only", () => {
    const before = {
      web_linked: true,
      web_linked_user_id: 9,
      web_minecraft_linked_at: "x",
      web_minecraft_player_uuid: "u",
      web_minecraft_player_name: "n",
    };
    expect(applyLauncherMinecraftLinkStatusToConfig(before, status({ linked: false }), T)).toEqual({
      web_linked: true,
      web_linked_user_id: 9,
      web_minecraft_sync_status: "unlinked",
      web_minecraft_sync_checked_at: T,
    });
  });
});
