import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import type { Page } from "playwright-core";
import { startHarness, type Harness } from "./support/browser";
import { calls, emit, settle, type AnswerTable } from "./support/fake-molvarin";
import { EVENT_OFF } from "./support/player-view";

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

function table(
  over: AnswerTable = {},
  settings: object = { install_path: "/games/mv", modpack_channel: "stable" },
) {
  return {
    get_config: { value: JSON.stringify(settings) },
    save_config: { value: "Config saved" },
    get_auth_info: { value: null },
    get_event_mode_state: { value: EVENT_OFF },
    check_update: { value: false },
    check_server_status: { value: true },
    get_notices_from_db: { value: [] },
    get_chat_history: { value: [] },
    check_web_url_reachable: { value: false },
    check_game_status_native: { value: { running: false } },
    log_frontend_message: { value: null },
    ...over,
  } as AnswerTable;
}

const count = async (page: Page, cmd: string) =>
  (await calls(page)).filter((c) => c.cmd === cmd).length;
const logs = async (page: Page) =>
  (await calls(page))
    .filter((c) => c.cmd === "log_frontend_message")
    .map((c) => String(c.args.msg));
const play = (page: Page) => page.locator('[data-testid="play"]');

// Answers the oldest pending call of cmd, waiting for the page to make one.
async function answer(page: Page, cmd: string, value: unknown) {
  for (let i = 0; i < 60; i++) {
    try {
      await settle(page, cmd, { value });
      return;
    } catch {
      await page.waitForTimeout(100);
    }
  }
  assert.fail("no call of " + cmd);
}

async function until(page: Page, what: () => Promise<boolean>, label: string) {
  for (let i = 0; i < 100; i++) {
    if (await what()) return;
    await page.waitForTimeout(50);
  }
  assert.fail("timed out waiting for " + label);
}

describe("main page start-up", () => {
  test("a first start without an install folder goes to /setup", async () => {
    const page = await h.open("/", { table: table({}, {}) });
    await page.waitForURL("**/setup");
    assert.equal(await count(page, "launch_game"), 0);
  });

  test("with an update the button reads UPDATE and leads to /update", async () => {
    const page = await h.open("/", { table: table({ check_update: { value: true } }) });
    await play(page).waitFor();
    assert.equal(await play(page).textContent(), "UPDATE");
    await play(page).click();
    await page.waitForURL("**/update");
    assert.equal(await count(page, "launch_game"), 0);
  });

  test("a stored beta channel without a web link starts on stable and is written back", async () => {
    const page = await h.open("/", {
      table: table({}, { install_path: "/g", modpack_channel: "beta" }),
    });
    await play(page).waitFor();
    const saved = (await calls(page)).find((c) => c.cmd === "save_config");
    assert.ok(saved, "settings saved");
    assert.equal(JSON.parse(String(saved.args.config)).modpack_channel, "stable");
    assert.deepEqual((await calls(page)).find((c) => c.cmd === "check_update")?.args, {
      channel: "stable",
    });
  });

  test("the beta switch is disabled without a web link and enabled with one", async () => {
    const off = await h.open("/", { table: table() });
    await play(off).waitFor();
    assert.equal(await off.locator('[data-testid="beta-switch"]').isDisabled(), true);
    assert.equal(
      await off.locator('[data-testid="beta-switch"]').getAttribute("title"),
      "Webアプリ連携で有効化",
    );
    const on = await h.open("/", { table: table({}, { install_path: "/g", web_linked: true }) });
    await play(on).waitFor();
    assert.equal(await on.locator('[data-testid="beta-switch"]').isDisabled(), false);
  });
});

describe("sign-in and launch", () => {
  test("not signed in: the prompt, then a login success saves, closes and starts the game", async () => {
    const page = await h.open("/", {
      table: table({
        launch_game: [{ error: "Not logged in" }, { value: "Launch request sent" }],
        login_microsoft: { value: { status: "started" } },
        save_auth_info: { value: "Auth info saved" },
        close_auth_window: { value: null },
      }),
    });
    await play(page).click();
    await page.getByRole("heading", { name: "ログインが必要です" }).waitFor();
    assert.equal(await play(page).textContent(), "Play");
    await page.getByRole("button", { name: "ログインする" }).click();
    await page.getByText("Microsoft アカウントでログインを行ってください").waitFor();
    const data = { mclc: { access_token: "tok" }, profile: { id: "uuid-1", name: "Steve" } };
    await emit(page, "sidecar-message", JSON.stringify({ type: "success", cmd: "login", data }));
    await until(page, async () => (await count(page, "launch_game")) === 2, "the automatic launch");
    const order = (await calls(page))
      .map((c) => c.cmd)
      .filter((c) =>
        ["save_auth_info", "close_auth_window", "launch_game", "login_microsoft"].includes(c),
      );
    assert.deepEqual(order, [
      "launch_game",
      "login_microsoft",
      "save_auth_info",
      "close_auth_window",
      "launch_game",
    ]);
    const saved = (await calls(page)).find((c) => c.cmd === "save_auth_info");
    assert.equal(saved?.args.tokenData, JSON.stringify(data));
    assert.equal(await page.getByText("Microsoft アカウントでログインを行ってください").count(), 0);
    assert.match(String(await play(page).textContent()), /^起動中/);
  });

  test("a launch runs to running on the native poll and back to ready", async () => {
    const page = await h.open("/", {
      table: table({
        check_game_status_native: { pending: true },
        launch_game: { value: "Launch request sent" },
      }),
    });
    await play(page).waitFor();
    await play(page).click();
    await until(page, async () => (await count(page, "launch_game")) === 1, "launch_game");
    assert.match(String(await play(page).textContent()), /^起動中/);
    assert.equal(await play(page).isDisabled(), true);
    // Not running while the game starts does not reset the button.
    await answer(page, "check_game_status_native", { running: false });
    await page.waitForTimeout(100);
    assert.match(String(await play(page).textContent()), /^起動中/);
    await answer(page, "check_game_status_native", { running: true });
    await page.getByText("強制停止").waitFor();
    assert.ok(
      (await logs(page)).some((l) => /^Launch success \(native_poll\) duration=\d+s$/.test(l)),
    );
    await answer(page, "check_game_status_native", { running: false });
    await until(page, async () => (await play(page).textContent()) === "Play", "ready");
  });

  test("the force stop asks first, then calls stop_game", async () => {
    const page = await h.open("/", {
      table: table({
        check_game_status_native: { value: { running: true } },
        stop_game: { value: "Game stopped" },
      }),
    });
    await page.getByText("強制停止").click();
    await page.getByText("本当にMinecraftを強制終了しますか？").waitFor();
    assert.equal(await count(page, "stop_game"), 0);
    await page.getByRole("dialog").getByRole("button", { name: "強制停止" }).click();
    await until(page, async () => (await count(page, "stop_game")) === 1, "stop_game");
    assert.ok((await logs(page)).includes("Executing Force Stop..."));
  });

  test("a crashed sidecar shows its exit code; a clean end does not", async () => {
    const page = await h.open("/", { table: table() });
    await play(page).waitFor();
    await emit(page, "sidecar-terminated", { code: 0, signal: null });
    await page.waitForTimeout(100);
    assert.equal(await page.getByText("エラー", { exact: true }).count(), 0);
    await emit(page, "sidecar-terminated", { code: 1, signal: null });
    await page.getByText("Sidecar Crashed (Code 1)").waitFor();
  });
});

describe("panels", () => {
  test("the chat poll asks again after 30 s and stops when the page is left", async () => {
    const context = await h.browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.route("**/*", (route) =>
      new URL(route.request().url()).hostname === "127.0.0.1" ? route.continue() : route.abort(),
    );
    await page.addInitScript({ content: "window.__name = (f) => f;" });
    const { installFake } = await import("./support/fake-molvarin");
    await installFake(page, { table: table() });
    await page.clock.install();
    await page.goto(h.server.origin + "/");
    await play(page).waitFor();
    await page.waitForTimeout(100);
    const first = await count(page, "get_chat_history");
    assert.ok(first >= 1);
    await page.clock.fastForward(30_000);
    await until(
      page,
      async () => (await count(page, "get_chat_history")) === first + 1,
      "the 30 s poll",
    );
    assert.deepEqual((await calls(page)).filter((c) => c.cmd === "get_chat_history").at(-1)?.args, {
      source: "main",
    });
    await page.getByRole("link", { name: "設定" }).click();
    await page.waitForURL("**/settings");
    await page.clock.fastForward(90_000);
    await page.waitForTimeout(100);
    assert.equal(await count(page, "get_chat_history"), first + 1);
    assert.equal(await page.evaluate(() => window.__fake.listenerCount("sidecar-ping")), 0);
    await context.close();
  });

  test("a notice body runs no script and never reaches the bridge", async () => {
    const evil =
      '<p>hi</p><script>window.parent.molvarin.invoke("logout")</script>' +
      '<img src="x" onerror="window.parent.molvarin.invoke(\'logout\')">';
    const notices = [
      { id: "n1", title: "Evil", bodyHtml: evil, date: "2026-01-02" },
      { id: "n2", title: "Other", bodyHtml: "<p>ok</p>", date: "2026-01-01" },
    ];
    const page = await h.open("/", { table: table({ get_notices_from_db: { value: notices } }) });
    await page.locator('[data-testid="unread-badge"]').waitFor();
    assert.equal(await page.locator('[data-testid="unread-badge"]').innerText(), "2");
    await page.locator('[data-testid="notice-bell"]').click();
    const frame = page.locator('iframe[title="News Content"]');
    await frame.waitFor();
    const sandbox = (await frame.getAttribute("sandbox")) ?? "";
    assert.doesNotMatch(sandbox, /allow-scripts|allow-same-origin/);
    await page.frameLocator('iframe[title="News Content"]').getByText("hi").waitFor();
    await page.waitForTimeout(300);
    assert.equal(await count(page, "logout"), 0);
    // The bell alone marks nothing read; picking a notice from the list does.
    assert.equal(await page.locator('[data-testid="unread-badge"]').innerText(), "2");
    await page.locator(".notice-item", { hasText: "Other" }).click();
    assert.equal(await page.locator('[data-testid="unread-badge"]').innerText(), "1");
    assert.equal(
      await page.evaluate(() => localStorage.getItem("molvarin_read_notices")),
      '["n2"]',
    );
  });
});
