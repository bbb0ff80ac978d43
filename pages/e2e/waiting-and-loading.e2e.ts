// What the player sees while something runs: waiting screens that cover the whole window
// and take every click, and a start-up that shows only its spinner until the route is decided.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startHarness, type Harness } from "./support/browser";
import { ACCOUNT, answer, coverage, openPage, playerTable } from "./support/player-view";

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const PLAY = '[data-testid="play"]';
const SETTINGS_LINK = 'a[href="/settings"]';

describe("waiting screens", () => {
  test("the main page's sign-in wait covers the window: Play and 設定 cannot be clicked", async () => {
    const page = await openPage(h, "/", {
      table: playerTable({
        launch_game: { error: "Not logged in" },
        login_microsoft: { value: { status: "started" } },
      }),
    });
    await page.locator(PLAY).click();
    await page.getByRole("button", { name: "ログインする" }).click();
    const wait = page.locator('[data-testid="wait-overlay"]');
    await wait.waitFor();
    await page.waitForTimeout(400); // the fade-in
    const seen = await coverage(page, '[data-testid="wait-overlay"]', [PLAY, SETTINGS_LINK]);
    assert.deepEqual(seen, { fills: true, covered: [true, true] });
    // The Play bar stays where it was under the cover.
    const bar = await page.locator(PLAY).boundingBox();
    assert.ok(bar && bar.y > 600, `Play button at ${JSON.stringify(bar)}`);
    assert.ok(await wait.getByText("Microsoft アカウントでログインを行ってください").isVisible());
  });

  test("the web-link wait covers the window too", async () => {
    const webApp = "http://127.0.0.1:9/app"; // nothing listens: the link status cannot be read
    const page = await openPage(
      h,
      "/",
      {
        table: playerTable(
          {
            get_auth_info: { value: ACCOUNT },
            open_auth_window: { value: null },
            close_auth_window: { value: null },
          },
          { install_path: "/games/mv", web_linked: true, web_linked_user_id: "4242" },
        ),
        endpoints: { webApp },
      },
      // The web app has not answered the link yet.
      (p) =>
        p.route(`${webApp}/auth/launcher/exchange**`, (route) =>
          route.fulfill({
            status: 202,
            contentType: "application/json",
            body: '{"status":"pending"}',
          }),
        ),
    );
    const wait = page.locator('[data-testid="wait-overlay"]');
    await wait.getByText("Webアプリでログインを行ってください").waitFor();
    await page.waitForTimeout(400);
    const seen = await coverage(page, '[data-testid="wait-overlay"]', [
      SETTINGS_LINK,
      'button[title="Youtube(外部サイト)"]',
    ]);
    assert.deepEqual(seen, { fills: true, covered: [true, true] });
  });

  test("the account tab's sign-in wait covers the whole settings page", async () => {
    const page = await openPage(h, "/settings", {
      table: playerTable({ login_microsoft: { value: { status: "started" } } }),
    });
    await page.getByRole("button", { name: "Microsoft アカウントでログイン" }).click();
    const cover = '[data-testid="account-overlay"]';
    await page.locator(cover).waitFor();
    await page.waitForTimeout(400);
    const seen = await coverage(page, cover, [
      'a[href="/logs"]',
      ".set-sidebar button:last-of-type",
      ".set-sidebar button:first-of-type",
    ]);
    assert.deepEqual(seen, { fills: true, covered: [true, true, true] });
  });
});

describe("start-up", () => {
  test("until the settings are read the window shows only a spinner and 読み込み中...", async () => {
    const page = await openPage(h, "/", { table: playerTable({ get_config: { pending: true } }) });
    await page.getByText("読み込み中...").waitFor();
    await page.waitForTimeout(300);
    assert.equal((await page.locator("body").innerText()).trim(), "読み込み中...");
    assert.equal(await page.locator(PLAY).count(), 0);
    assert.equal(await page.locator("iframe, button, a, .main-left").count(), 0);
    await answer(page, "get_config", JSON.stringify({ install_path: "/games/mv" }));
    await page.locator(PLAY).waitFor();
  });

  test("a first start goes to the setup without ever showing the main page", async () => {
    const page = await openPage(h, "/", { table: playerTable({ get_config: { pending: true } }) });
    await page.evaluate(() => {
      const w = window as unknown as { __mainPageSeen: boolean };
      w.__mainPageSeen = false;
      new MutationObserver(() => {
        if (document.querySelector('[data-testid="play"], .main-left, iframe'))
          w.__mainPageSeen = true;
      }).observe(document, { subtree: true, childList: true });
    });
    await answer(page, "get_config", JSON.stringify({}));
    await page.waitForURL("**/setup");
    await page.getByText("利用規約").first().waitFor();
    assert.equal(
      await page.evaluate(() => (window as unknown as { __mainPageSeen: boolean }).__mainPageSeen),
      false,
    );
  });

  test("the page's first paint already has the launcher's background, not white or black", async () => {
    const page = await openPage(h, "/", { table: playerTable({ get_config: { pending: true } }) });
    const bg = await page.evaluate(
      () => getComputedStyle(document.documentElement).backgroundColor,
    );
    assert.equal(bg, "rgb(151, 218, 231)");
  });
});
