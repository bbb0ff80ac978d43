// The main page against the real launcher core, its sidecar and the demo community:
// first start, update, Play, the demo sign-in, the demo game running, force stop.
import assert from "node:assert/strict";
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import type { Page } from "playwright-core";
import { startHarness, type Harness } from "./support/browser";
import {
  startDemoCommunity,
  startHeadlessLauncher,
  type DemoCommunity,
  type HeadlessLauncher,
} from "./support/demo";
import { forwardToLauncher } from "./support/forward-molvarin";

let h: Harness;
let community: DemoCommunity;
let launcher: HeadlessLauncher;
let tmp: string;

// The sidecar opens the sign-in page with $BROWSER; this one presses the demo's one-click link.
const CLICKING_BROWSER = `#!/bin/sh
page=$(curl -s "$1")
base=$(printf '%s' "$1" | sed -E 's#^(https?://[^/]+).*#\\1#')
link=$(printf '%s' "$page" | sed -n -E 's#.*id="?approve"? href="([^"]*)".*#\\1#p' | head -n 1)
[ -n "$link" ] || exit 1
exec curl -s -L -o /dev/null "$base$link"
`;

before(async () => {
  tmp = mkdtempSync(path.join(tmpdir(), "molvarin-pages-main-"));
  const browser = path.join(tmp, "browser.sh");
  writeFileSync(browser, CLICKING_BROWSER);
  chmodSync(browser, 0o700);
  community = await startDemoCommunity();
  launcher = startHeadlessLauncher({ ...community.env, BROWSER: browser });
  h = await startHarness();
});
after(async () => {
  await h?.close();
  await launcher?.stop();
  await community?.stop();
  if (tmp) rmSync(tmp, { recursive: true, force: true });
});

async function openAt(where: string): Promise<Page> {
  const context = await h.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await forwardToLauncher(page, launcher, {
    storage: community.env.MOLVARIN_STORAGE_URL,
    community: community.env.MOLVARIN_COMMUNITY_URL,
    webApp: community.env.MOLVARIN_WEBAPP_URL,
  });
  await page.goto(`${h.server.origin}${where}`);
  return page;
}

describe("main page with the real core and the demo community", () => {
  test("first start to a running demo game and its force stop", { timeout: 600_000 }, async () => {
    const first = await openAt("/");
    await first.waitForURL("**/setup");
    await first.context().close();

    const installDir = path.join(tmp, "games", "pack");
    await launcher.invoke("save_config", { config: JSON.stringify({ install_path: installDir }) });
    const page = await openAt("/");
    const play = page.locator('[data-testid="play"]');
    await play.waitFor();
    assert.equal(await play.textContent(), "UPDATE");
    // The demo's stable chat log and notices reach the panels.
    await page.locator(".chat-line").first().waitFor();
    await page.locator('[data-testid="unread-badge"]').waitFor();

    await play.click();
    await page.waitForURL("**/update");
    await page.getByRole("checkbox", { name: "更新規約に同意してアップデートする" }).check();
    await page.getByRole("button", { name: "UPDATE (MODパック更新)" }).click();
    await page
      .getByText("Update successful!")
      .or(page.getByText("更新に失敗しました。ログを確認してください。"))
      .waitFor({
        timeout: 300_000,
      });
    assert.match(await page.getByTestId("update-log").innerText(), /Update successful!$/);
    await page.waitForURL((u) => u.pathname === "/", { timeout: 10_000 });

    await play.waitFor();
    assert.equal(await play.textContent(), "Play");
    await play.click();
    await page.getByRole("heading", { name: "ログインが必要です" }).waitFor({ timeout: 60_000 });
    await page.getByRole("button", { name: "ログインする" }).click();

    // The sidecar signs in, the page stores the account and starts the game on its own.
    await page.getByText("強制停止").waitFor({ timeout: 240_000 });
    const account = await launcher.invoke("get_auth_info");
    assert.equal(account.ok, true);
    assert.equal(
      (account as { value: { player_name: string } }).value.player_name,
      "molvarin_demo",
    );

    await page.getByText("強制停止").click();
    await page.getByRole("dialog").getByRole("button", { name: "強制停止" }).click();
    await page.waitForFunction(
      () => document.querySelector('[data-testid="play"]')?.textContent === "Play",
      null,
      {
        timeout: 60_000,
      },
    );
    const status = await launcher.invoke("check_game_status_native");
    assert.deepEqual((status as { value: { running: boolean } }).value.running, false);
    await page.context().close();
  });
});
