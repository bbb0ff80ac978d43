import { beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  closeAuthWindow: vi.fn(async () => undefined),
  logFrontend: vi.fn(async () => undefined),
  logout: vi.fn(async () => "Logged out"),
  openAuthWindow: vi.fn(async () => undefined),
}));
const link = vi.hoisted(() => ({
  applyLauncherMinecraftLinkStatusToConfig: vi.fn((s: Record<string, unknown>) => ({
    ...s,
    web_minecraft_sync_status: "linked",
  })),
  completeLauncherMinecraftLink: vi.fn(async (): Promise<unknown> => ({ playerUuid: "web-uuid" })),
  completeLauncherMinecraftTokenUnlink: vi.fn(async (): Promise<unknown> => ({ ok: true })),
  createLauncherState: vi.fn(() => "abcdefgh12345678"),
  fetchLauncherMinecraftLinkStatus: vi.fn(async () => ({
    ok: true,
    linked: true,
    user_id: 7,
    mc_uuid: "u",
  })),
  launcherStartUrl: vi.fn((s: string) => `https://web.example/auth/launcher/start?state=${s}`),
  waitForLauncherExchange: vi.fn(async (): Promise<unknown> => ({
    user_id: 7,
    display_name: "Alice",
    email: "a@example.org",
    avatar_url: null,
    purpose: "minecraft_link_migration",
    link_ticket: "ticket-1",
  })),
}));
vi.mock("../../shared/api/api", () => api);
vi.mock("../../shared/link", () => link);

import { gameLogout, linkAccount, unlinkGame, webLogout, type FlowContext } from "./accountFlows";
import type { LauncherConfig } from "../../shared/config/config";

function context(copy: LauncherConfig) {
  const state = {
    copy,
    saved: [] as LauncherConfig[],
    errors: [] as string[],
    infos: [] as string[],
  };
  const ctx: FlowContext = {
    copy: () => state.copy,
    account: () => ({ player_uuid: "own-uuid", player_name: "Steve", access_token: "tok" }),
    save: async (next) => {
      state.saved.push(next);
      state.copy = next;
    },
    showError: (t) => state.errors.push(t),
    showInfo: (t) => state.infos.push(t),
  };
  return { ctx, state };
}

beforeEach(() => {
  for (const f of [...Object.values(api), ...Object.values(link)]) f.mockClear();
});

describe("linking", () => {
  it("opens the start page in mobile mode and saves the linked account", async () => {
    const { ctx, state } = context({ modpack_channel: "beta", install_path: "/g" });
    await linkAccount(ctx, "tok", new AbortController().signal);
    expect(api.openAuthWindow).toHaveBeenCalledWith(
      expect.stringContaining("state=abcdefgh12345678"),
      { mobileMode: true },
    );
    expect(link.completeLauncherMinecraftLink).toHaveBeenCalledWith("ticket-1", "tok");
    expect(state.saved[0]).toMatchObject({
      install_path: "/g",
      web_linked: true,
      web_linked_user_id: 7,
      web_linked_display_name: "Alice",
      web_minecraft_player_uuid: "web-uuid",
      web_minecraft_player_name: "Steve",
      web_minecraft_sync_status: "linked",
      modpack_channel: "beta",
    });
    expect(state.infos[0]).toMatch(/^WebアプリとMinecraftアカウントの連携が完了しました。/);
    expect(api.closeAuthWindow).toHaveBeenCalled();
  });

  it("an exchange without a ticket fails with the ticket text and saves nothing", async () => {
    link.waitForLauncherExchange.mockResolvedValueOnce({
      user_id: 7,
      purpose: null,
      link_ticket: null,
    });
    const { ctx, state } = context({});
    await linkAccount(ctx, "tok", new AbortController().signal);
    expect(state.saved).toEqual([]);
    expect(state.errors[0]).toBe(
      "Webアプリ連携に失敗しました: Webアプリから連携チケットが発行されませんでした。\nWebアプリ連携は解除していません。現在のMinecraftアカウントで再度連携してください。",
    );
  });

  it("an abort ends silently", async () => {
    link.waitForLauncherExchange.mockRejectedValueOnce(new Error("aborted"));
    const { ctx, state } = context({});
    await linkAccount(ctx, "tok", new AbortController().signal);
    expect([state.errors, state.infos, state.saved]).toEqual([[], [], []]);
    expect(api.closeAuthWindow).not.toHaveBeenCalled();
  });

  it("already_linked syncs the state and says so", async () => {
    link.completeLauncherMinecraftLink.mockRejectedValueOnce(new Error("already_linked"));
    const { ctx, state } = context({});
    await linkAccount(ctx, "tok", new AbortController().signal);
    expect(link.fetchLauncherMinecraftLinkStatus).toHaveBeenCalledWith("tok");
    expect(state.infos[0]).toMatch(/^このMinecraftアカウントは既にWebアプリと連携済みです。/);
  });
});

describe("unlinking and logouts", () => {
  const linked = {
    web_linked: true,
    web_linked_user_id: 7,
    web_minecraft_linked_at: "t",
    web_minecraft_player_uuid: "own-uuid",
    web_minecraft_player_name: "Steve",
    modpack_channel: "beta",
  };

  it.each([
    ["success", null],
    ["not_linked", new Error("not_linked")],
  ])("unlink (%s) clears the game link locally", async (_name, failure) => {
    if (failure) link.completeLauncherMinecraftTokenUnlink.mockRejectedValueOnce(failure);
    const { ctx, state } = context(linked);
    await unlinkGame(ctx, "tok");
    expect(state.copy.web_minecraft_linked_at).toBeUndefined();
    expect(state.copy.web_minecraft_player_uuid).toBeUndefined();
    expect(state.copy.web_minecraft_sync_status).toBe("unlinked");
    expect(state.copy.web_linked).toBe(true);
    expect(state.infos).toEqual(["Minecraft連携を解除しました。"]);
  });

  it("another unlink failure keeps the copy and shows the error", async () => {
    link.completeLauncherMinecraftTokenUnlink.mockRejectedValueOnce(new Error("HTTP 500"));
    const { ctx, state } = context(linked);
    await unlinkGame(ctx, "tok");
    expect(state.saved).toEqual([]);
    expect(state.errors).toEqual(["Minecraft連携解除に失敗しました: HTTP 500"]);
  });

  it("web-app logout clears both links and leaves beta", async () => {
    const { ctx, state } = context(linked);
    await webLogout(ctx);
    expect(state.copy).toEqual({ web_linked: false, modpack_channel: "stable" });
    const event = context({ ...linked, modpack_channel: "event" });
    await webLogout(event.ctx);
    expect(event.state.copy.modpack_channel).toBe("event");
  });

  it("game logout keeps the web-app login", async () => {
    const { ctx, state } = context({ ...linked, web_minecraft_sync_status: "linked" });
    await gameLogout(ctx);
    expect(api.logout).toHaveBeenCalled();
    expect(state.copy).toEqual({
      web_linked: true,
      web_linked_user_id: 7,
      modpack_channel: "beta",
    });
  });
});
