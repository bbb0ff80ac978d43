// A bad day for the network: the community's servers down, or a network that takes
// connections and never answers. The installed pack stays playable, the player reads why
// the panels are empty, nothing rewrites the settings and the first-run wizard stays away.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import type { Page } from "playwright-core";
import { startHarness, type Harness } from "./support/browser";
import { calls, type AnswerTable } from "./support/fake-molvarin";
import {
  ACCOUNT,
  axeFindings,
  EVENT_OFF,
  openPage,
  outsideWindow,
  playerTable,
} from "./support/player-view";

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const NOTICE =
  "コミュニティに接続できません。インストール済みのMODパックはそのまま起動できます。再接続を試みています…";
const INSTALLED = {
  install_path: "/games/mv",
  modpack_version: "1.4.0",
  modpack_channel: "stable",
};
const DOWN = "Failed to fetch manifest: Could not resolve host: storage.molvarin.net";

/** The installed player's answers with the storage and the community site down. */
function storageDown(over: AnswerTable = {}): AnswerTable {
  return playerTable(
    {
      get_auth_info: { value: ACCOUNT },
      check_update: { error: DOWN },
      get_event_mode_state: { error: DOWN },
      get_notices_from_db: { error: "Failed to fetch notices: Connection refused" },
      get_chat_history: { error: "Failed to fetch chat: Connection refused" },
      check_server_status: { value: false },
      launch_game: { value: "Launch Initiated via Sidecar" },
      ...over,
    },
    INSTALLED,
  );
}

async function seen(page: Page, what: string) {
  const outside = await outsideWindow(page);
  assert.deepEqual(outside, [], `${what}: outside the 1280 × 800 window`);
  assert.deepEqual(await axeFindings(page), [], `${what}: axe-core findings`);
}

const paths = (page: Page) => page.evaluate(() => window.__fake.paths);

describe("the community cannot be reached", () => {
  test("the storage down at start: the main page stays, says why, and plays the installed pack", async () => {
    const page = await openPage(h, "/", { table: storageDown() });
    const play = page.locator('[data-testid="play"]');
    await play.waitFor();
    await page.getByTestId("community-notice").waitFor();
    assert.equal(await page.getByTestId("community-notice").textContent(), NOTICE);
    assert.equal(await play.textContent(), "Play");
    assert.ok(await play.isEnabled());
    await seen(page, "storage down");
    assert.ok(!(await paths(page)).includes("/setup"), "the wizard was shown");
    await play.click();
    await page.locator('[data-testid="play"]', { hasText: "起動中" }).waitFor();
    const cmds = (await calls(page)).map((c) => c.cmd);
    assert.ok(cmds.includes("launch_game"));
    assert.ok(!cmds.includes("save_config"), "the settings were written: " + cmds.join(", "));
  });

  test("the stored event channel stays when the event state cannot be read", async () => {
    const page = await openPage(h, "/", {
      table: storageDown({
        get_config: { value: JSON.stringify({ ...INSTALLED, modpack_channel: "event" }) },
      }),
    });
    await page.locator('[data-testid="play"]', { hasText: "Play (イベント)" }).waitFor();
    await page.getByTestId("community-notice").waitFor();
    assert.ok(!(await calls(page)).some((c) => c.cmd === "save_config"));
  });

  test("it is asked again in the background, and the notice goes once it answers", async () => {
    const page = await openPage(h, "/", { table: storageDown() }, async (p) => {
      await p.clock.install();
    });
    await page.getByTestId("community-notice").waitFor();
    const asked = async () => (await calls(page)).filter((c) => c.cmd === "check_update").length;
    const before = await asked();
    await page.evaluate((eventOff) => {
      window.__fake.answerWith("check_update", { value: true });
      window.__fake.answerWith("get_event_mode_state", { value: eventOff });
      window.__fake.answerWith("get_notices_from_db", { value: [] });
      window.__fake.answerWith("get_chat_history", { value: [] });
    }, EVENT_OFF);
    await page.clock.runFor(31_000);
    await page.getByTestId("community-notice").waitFor({ state: "detached" });
    assert.ok((await asked()) > before);
    await page.locator('[data-testid="play"]', { hasText: "UPDATE" }).waitFor();
    assert.ok(!(await calls(page)).some((c) => c.cmd === "save_config"));
  });

  test("only settings without an install folder lead to the wizard", async () => {
    const page = await openPage(h, "/", {
      table: storageDown({ get_config: { value: JSON.stringify({ modpack_channel: "stable" }) } }),
    });
    await page.waitForURL("**/setup");
  });
});

describe("a network that takes connections and never answers", () => {
  test("every start-up request unanswered: the page is usable within 15 s", async () => {
    const silent: AnswerTable = Object.fromEntries(
      Object.keys(playerTable()).map((cmd) => [cmd, { pending: true }]),
    );
    const started = Date.now();
    const page = await openPage(h, "/", { table: silent });
    const play = page.locator('[data-testid="play"]');
    await play.waitFor({ timeout: 15_000 });
    await page.waitForFunction(
      () => {
        const b = document.querySelector<HTMLButtonElement>('[data-testid="play"]');
        return !!b && !b.disabled;
      },
      null,
      { timeout: Math.max(1, 15_000 - (Date.now() - started)) },
    );
    assert.equal(await page.getByText("読み込み中...").count(), 0);
    assert.equal(
      await page.getByTestId("community-notice").textContent(),
      "設定を読み込めませんでした。インストール済みのMODパックはそのまま起動できます。",
    );
    await seen(page, "no answers");
    assert.ok(!(await paths(page)).includes("/setup"));
  });

  test("only the community silent: the page is usable within 15 s with its notice", async () => {
    const started = Date.now();
    const page = await openPage(h, "/", {
      table: storageDown({
        check_update: { pending: true },
        get_event_mode_state: { pending: true },
        get_notices_from_db: { pending: true },
        get_chat_history: { pending: true },
        check_server_status: { pending: true },
      }),
    });
    await page.getByTestId("community-notice").waitFor({ timeout: 15_000 });
    assert.ok(Date.now() - started < 15_000);
    assert.ok(await page.locator('[data-testid="play"]').isEnabled());
    assert.equal(await page.getByText("読み込み中...").count(), 0);
    assert.ok(!(await calls(page)).some((c) => c.cmd === "save_config"));
  });
});

describe("the server status while the main page is shown", () => {
  test("asked again every 45 s, never while a probe is still running", async () => {
    const page = await openPage(
      h,
      "/",
      { table: playerTable({ check_server_status: [{ value: false }, { value: true }] }) },
      async (p) => {
        await p.clock.install();
      },
    );
    const probes = async () =>
      (await calls(page)).filter((c) => c.cmd === "check_server_status").length;
    await page.locator('[data-testid="play"]').waitFor();
    await page.getByText("● OFFLINE").waitFor();
    const first = await probes();
    await page.clock.runFor(44_000);
    assert.equal(await probes(), first);
    await page.clock.runFor(2_000);
    await page.getByText("● ONLINE").waitFor();
    assert.equal(await probes(), first + 1);
    // A probe that does not answer: no second one starts however long it takes.
    await page.evaluate(() => window.__fake.answerWith("check_server_status", { pending: true }));
    await page.clock.runFor(46_000);
    const hanging = await probes();
    await page.clock.runFor(200_000);
    assert.equal(await probes(), hanging);
  });
});
