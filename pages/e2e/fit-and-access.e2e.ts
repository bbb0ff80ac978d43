// Every page and state at the window's 1280 × 800: nothing the player needs lies outside
// it, text is readable (axe-core contrast) and every control has a name (axe-core labels),
// and the Play button keeps its place when it turns into 強制停止.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import type { Page } from "playwright-core";
import { startHarness, type Harness } from "./support/browser";
import { emit } from "./support/fake-molvarin";
import {
  ACCOUNT,
  axeFindings,
  openPage,
  outsideWindow,
  playerTable,
  startGame,
} from "./support/player-view";

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const NOTICES = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12].map((i) => ({
  id: `n${i}`,
  title: `お知らせ ${i}: MODパック更新のご案内`,
  date: `2026-12-${String(i + 1).padStart(2, "0")}T02:36:13+09:00`,
  bodyHtml: "<p>" + "本文 ".repeat(200) + "</p>",
}));
const CHAT = Array.from({ length: 40 }, (_, i) => ({
  username: `player${i}`,
  message: `こんにちは ${i}`,
  timestamp: `2026-12-15T22:${String(i % 60).padStart(2, "0")}:12+09:00`,
}));

async function settled(page: Page) {
  await page.waitForTimeout(600);
}

/** Both checks on the page as it is now, with the state's name in the failure. */
async function check(page: Page, state: string) {
  await settled(page);
  const outside = await outsideWindow(page);
  assert.deepEqual(outside, [], `${state}: outside the 1280 × 800 window`);
  const findings = await axeFindings(page);
  assert.deepEqual(findings, [], `${state}: axe-core findings`);
}

describe("every page fits 1280 × 800 and passes axe-core", () => {
  test("main page: ready, notices, a long chat, the error and force-stop dialogs", async () => {
    const page = await openPage(h, "/", {
      table: playerTable({
        get_notices_from_db: { value: NOTICES },
        get_chat_history: { value: CHAT },
        get_auth_info: { value: ACCOUNT },
        launch_game: { value: "Launch Initiated via Sidecar" },
      }),
    });
    await page.locator('[data-testid="play"]').waitFor();
    await check(page, "main page");
    await page.locator('[data-testid="notice-bell"]').click();
    await page.getByRole("dialog").waitFor();
    await check(page, "notice dialog");
    await page.getByRole("button", { name: "閉じる" }).last().click();
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await startGame(page);
    await check(page, "main page while the game runs");
    await page.locator('[data-testid="play"]').click();
    await page.getByRole("dialog").waitFor();
    await check(page, "force-stop dialog");
  });

  test("settings: every tab, signed in and linked", async () => {
    const page = await openPage(h, "/settings", {
      table: playerTable(
        { get_auth_info: { value: ACCOUNT } },
        {
          install_path: "/games/mv",
          web_linked: true,
          web_linked_display_name: "デモユーザー",
          web_linked_email: "demo@molvarin.test",
          web_minecraft_player_uuid: ACCOUNT.player_uuid,
          web_minecraft_player_name: ACCOUNT.player_name,
          web_minecraft_linked_at: "2026-12-15T02:36:13+09:00",
          web_minecraft_sync_status: "linked",
        },
      ),
    });
    for (const tab of ["アカウント", "起動設定", "表示設定", "更新設定", "MODパック設定"]) {
      await page.getByRole("button", { name: tab, exact: true }).click();
      await check(page, `settings: ${tab}`);
    }
  });

  test("setup: both steps", async () => {
    const page = await openPage(h, "/setup", { table: playerTable() });
    await page.getByText("利用規約").first().waitFor();
    await check(page, "setup: terms");
    await page.getByLabel("利用規約に同意する").check();
    await page.getByRole("button", { name: "次へ" }).click();
    await page.locator("#setup-install-path").waitFor();
    await check(page, "setup: install folder");
  });

  test("logs: both logs, a long one scrolling inside its box", async () => {
    const long = Array.from({ length: 600 }, (_, i) => `[RUST] line ${i}`).join("\n");
    const page = await openPage(h, "/logs", {
      table: playerTable({ get_launcher_log_tail: { value: long } }),
    });
    await page.getByText("[RUST] line 0", { exact: false }).first().waitFor();
    await check(page, "logs: launcher");
    await page.getByRole("tab", { name: "Minecraftログ" }).click();
    await check(page, "logs: game");
  });

  for (const [channel, settings] of [
    ["stable", { install_path: "/games/mv" }],
    ["beta", { install_path: "/games/mv", modpack_channel: "beta", web_linked: true }],
    ["event", { install_path: "/games/mv", modpack_channel: "event" }],
  ] as const) {
    test(`update page (${channel}): idle, installing with its progress in view, failed`, async () => {
      const page = await openPage(h, "/update", {
        table: playerTable(
          {
            get_notices_from_db: { value: NOTICES },
            download_modpack: { pending: true },
          },
          settings,
        ),
      });
      await page.getByLabel("更新規約に同意してアップデートする").check();
      await check(page, `update (${channel}): idle`);
      await page
        .locator(".update-button, button.btn-primary", { hasText: "UPDATE" })
        .first()
        .click();
      await emit(page, "modpack-install-progress", {
        stage: "download",
        done: 1_048_576,
        total: 8_388_608,
      });
      await page.getByRole("progressbar").waitFor();
      await check(page, `update (${channel}): installing`);
      const bar = await page.getByRole("progressbar").boundingBox();
      assert.ok(bar && bar.y + bar.height <= 800, `progress bar at ${JSON.stringify(bar)}`);
    });
  }

  test("update page: a failed install shows its reason and fits", async () => {
    const page = await openPage(h, "/update", {
      table: playerTable({
        download_modpack: {
          error:
            "Update download returned an error: HTTP status client error (404 Not Found) for url (http://127.0.0.1:9/p.zip)",
        },
      }),
    });
    await page.getByLabel("更新規約に同意してアップデートする").check();
    await page.locator("button", { hasText: "UPDATE" }).first().click();
    await page.getByText("更新に失敗しました").first().waitFor();
    await check(page, "update: failed");
  });

  test("browser page", async () => {
    const page = await openPage(
      h,
      "/browser?url=" + encodeURIComponent(h.server.origin + "/molvarin_logo.png"),
      {
        table: playerTable(),
      },
    );
    await page.waitForTimeout(300);
    await check(page, "browser");
  });
});

describe("the Play button keeps its place", () => {
  test("PLAY and 強制停止 have the same box", async () => {
    const page = await openPage(h, "/", {
      table: playerTable({
        get_auth_info: { value: ACCOUNT },
        launch_game: { value: "Launch Initiated via Sidecar" },
      }),
    });
    const play = page.locator('[data-testid="play"]');
    await play.waitFor();
    await settled(page);
    const before = await play.boundingBox();
    await startGame(page);
    await settled(page);
    const after = await play.boundingBox();
    assert.deepEqual(after, before);
  });

  test("the selected channel switch stands out from the others", async () => {
    const page = await openPage(h, "/", {
      table: playerTable(
        {
          get_event_mode_state: {
            value: {
              enabled: true,
              title: "ウィンターイベント",
              description: "冬の特別ワールド",
              reason: "manifest_exists",
              start_at: null,
              end_at: null,
            },
          },
        },
        { install_path: "/games/mv", modpack_channel: "event" },
      ),
    });
    await page.locator('[data-testid="play"]').waitFor();
    await settled(page);
    const look = (id: string) =>
      page.locator(`[data-testid="${id}"]`).evaluate((el) => {
        const s = getComputedStyle(el);
        return {
          bg: s.backgroundColor,
          border: s.borderColor,
          pressed: el.getAttribute("aria-pressed"),
        };
      });
    const on = await look("event-switch");
    const off = await look("beta-switch");
    assert.equal(on.pressed, "true");
    assert.equal(off.pressed, "false");
    assert.notEqual(on.bg, off.bg);
    // The selected switch's fill against the bar: at least 3 : 1 (a graphical object).
    const ratio = await page.locator('[data-testid="event-switch"]').evaluate((el) => {
      const rgb = (c: string) => (c.match(/\d+(\.\d+)?/g) ?? []).slice(0, 3).map(Number);
      const lum = (c: number[]) => {
        const [r, g, b] = c.map((v) => {
          const x = v / 255;
          return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
        });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      let p: Element | null = el.parentElement;
      let back = "rgba(0, 0, 0, 0)";
      while (p && /rgba\(.*, 0\)|transparent/.test(back)) {
        back = getComputedStyle(p).backgroundColor;
        p = p.parentElement;
      }
      if (/rgba\(.*, 0\)|transparent/.test(back))
        back = getComputedStyle(document.body).backgroundColor;
      const a = lum(rgb(getComputedStyle(el).backgroundColor));
      const b = lum(rgb(back));
      return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    });
    assert.ok(ratio >= 3, `selected switch contrast ${ratio.toFixed(2)} : 1`);
  });
});
