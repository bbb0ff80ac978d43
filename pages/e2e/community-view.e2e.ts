// The community around the Play button as the player sees it: the configured game server's
// status, the account's head and the pack's logo (with bundled pictures when they cannot
// load), and the demo community's main page with the real core.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import type { Page } from "playwright-core";
import { startHarness, type Harness } from "./support/browser";
import {
  startDemoCommunity,
  startHeadlessLauncher,
  type DemoCommunity,
  type HeadlessLauncher,
} from "./support/demo";
import { calls } from "./support/fake-molvarin";
import { forwardToLauncher } from "./support/forward-molvarin";
import { ACCOUNT, openPage, playerTable } from "./support/player-view";
import { distDir } from "./support/server";

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

/** Whether an image shows a picture (loaded, not broken) and where it came from. */
const picture = (page: Page, selector: string) =>
  page.locator(selector).evaluate((img: HTMLImageElement) => ({
    shown: img.complete && img.naturalWidth > 0,
    src: img.currentSrc || img.src,
  }));

async function waitPicture(page: Page, selector: string) {
  await page.waitForFunction(
    (sel) => {
      const img = document.querySelector(sel) as HTMLImageElement | null;
      return !!img && img.complete && img.naturalWidth > 0;
    },
    selector,
    { timeout: 10_000 },
  );
  return picture(page, selector);
}

describe("the configured game server", () => {
  test("is probed and shown with its address and copy button", async () => {
    const page = await openPage(h, "/", {
      table: playerTable({ check_server_status: { value: true } }),
      endpoints: {
        defaultServer: "127.0.0.1:25599",
        betaServer: "127.0.0.1:25600",
        eventServer: "127.0.0.1:25601",
      },
    });
    await page.getByText("● ONLINE").waitFor();
    const probes = (await calls(page))
      .filter((c) => c.cmd === "check_server_status")
      .map((c) => c.args.host);
    assert.deepEqual(probes, ["127.0.0.1:25599"]);
    assert.ok(await page.getByText("127.0.0.1:25599").isVisible());
    await page.getByRole("button", { name: "コピー" }).click();
    await page.getByText("コピーに成功").waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "127.0.0.1:25599");
  });

  test("without a configured server the community's own host is probed", async () => {
    const page = await openPage(h, "/", {
      table: playerTable({ check_server_status: { value: false } }),
    });
    await page.getByText("● OFFLINE").waitFor();
    const probes = (await calls(page))
      .filter((c) => c.cmd === "check_server_status")
      .map((c) => c.args.host);
    assert.deepEqual(probes, ["play.molvarin.net"]);
  });
});

describe("pictures", () => {
  test("the account's head from the head service, or the bundled head when it cannot load", async () => {
    const heads = `${h.server.origin}/no-such-head-service`;
    const page = await openPage(h, "/settings", {
      table: playerTable({ get_auth_info: { value: ACCOUNT } }),
      endpoints: { avatar: heads },
    });
    const head = await waitPicture(page, '[data-testid="game-account"] img');
    assert.ok(!head.src.startsWith(heads), `head from ${head.src}`);
    assert.equal(new URL(head.src).pathname, "/default_head.png");
  });

  test("the pack's logo from the community, or the bundled one", async () => {
    const community = `${h.server.origin}/community`;
    const logo = readFileSync(`${distDir}/molvarin_logo.png`);
    const served = await openPage(h, "/", { table: playerTable(), endpoints: { community } }, (p) =>
      p.route(`${community}/launcher/logo.png`, (r) =>
        r.fulfill({ status: 200, contentType: "image/png", body: logo }),
      ),
    );
    const fromCommunity = await waitPicture(served, 'img.main-logo[alt="molvarin！"]');
    assert.equal(fromCommunity.src, `${community}/launcher/logo.png`);

    const offline = await openPage(h, "/", {
      table: playerTable(),
      endpoints: { community: `${h.server.origin}/gone` },
    });
    const bundled = await waitPicture(offline, 'img.main-logo[alt="molvarin！"]');
    assert.equal(new URL(bundled.src).pathname, "/molvarin_logo.png");
  });
});

describe("the demo community's main page with the real core", () => {
  let community: DemoCommunity;
  let launcher: HeadlessLauncher;
  before(async () => {
    community = await startDemoCommunity();
    launcher = startHeadlessLauncher(community.env);
  });
  after(async () => {
    await launcher?.stop();
    await community?.stop();
  });

  test(
    "shows ONLINE with the demo server's address, a map and the pack's logo",
    { timeout: 120_000 },
    async () => {
      const e = community.env;
      const saved = await launcher.invoke("save_config", {
        config: JSON.stringify({
          install_path: `${launcher.appData}/games/pack`,
          modpack_channel: "stable",
        }),
      });
      assert.equal(saved.ok, true, JSON.stringify(saved));
      const context = await h.browser.newContext({ viewport: { width: 1280, height: 800 } });
      const page = await context.newPage();
      await forwardToLauncher(page, launcher, {
        storage: e.MOLVARIN_STORAGE_URL,
        community: e.MOLVARIN_COMMUNITY_URL,
        webApp: e.MOLVARIN_WEBAPP_URL,
        defaultServer: e.MOLVARIN_DEFAULT_SERVER,
        betaServer: e.MOLVARIN_BETA_SERVER,
        eventServer: e.MOLVARIN_EVENT_SERVER,
        map: e.MOLVARIN_MAP_URL,
        testMap: e.MOLVARIN_TEST_MAP_URL,
        secondaryMap: e.MOLVARIN_SECONDARY_MAP_URL,
        avatar: e.MOLVARIN_AVATAR_URL,
        social: e.MOLVARIN_SOCIAL_URL,
        video: e.MOLVARIN_VIDEO_URL,
      });
      await page.goto(`${h.server.origin}/`);
      await page.getByText("● ONLINE").waitFor({ timeout: 60_000 });
      assert.ok(await page.getByText(e.MOLVARIN_DEFAULT_SERVER).isVisible());
      // The primary map of the main world, a picture inside the frame.
      const frame = page.frameLocator('iframe[title="Dynmap"]');
      await frame.locator("img").waitFor({ timeout: 30_000 });
      const map = await frame.locator("img").evaluate((img: HTMLImageElement) => ({
        shown: img.complete && img.naturalWidth > 0,
        src: img.src,
      }));
      assert.ok(map.shown, `map picture ${map.src}`);
      assert.match(map.src, /\/map\/tiles\/main\/main\.png$/);
      await page.getByRole("button", { name: "ネザー" }).click();
      await frame.locator('img[src$="/map/tiles/main/nether.png"]').waitFor();
      const logo = await waitPicture(page, 'img.main-logo[alt="molvarin！"]');
      assert.equal(logo.src, `${e.MOLVARIN_COMMUNITY_URL}/launcher/logo.png`);
      await context.close();
    },
  );
});
