// The update page against the real launcher core and the demo community.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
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
let installDir: string;

before(async () => {
  community = await startDemoCommunity();
  launcher = startHeadlessLauncher(community.env);
  installDir = mkdtempSync(path.join(tmpdir(), "molvarin-pages-install-"));
  h = await startHarness();
});
after(async () => {
  await h?.close();
  await launcher?.stop();
  await community?.stop();
  if (installDir) rmSync(installDir, { recursive: true, force: true });
});

describe("update page with the real core", () => {
  test(
    "installs the stable pack from the demo community and reports Update successful!",
    { timeout: 300_000 },
    async () => {
      const saved = await launcher.invoke("save_config", {
        config: JSON.stringify({ install_path: installDir }),
      });
      assert.deepEqual(saved, { ok: true, value: "Config saved" });

      const context = await h.browser.newContext();
      const page = await context.newPage();
      const endpoints = {
        storage: community.env.MOLVARIN_STORAGE_URL,
        community: community.env.MOLVARIN_COMMUNITY_URL,
        webApp: community.env.MOLVARIN_WEBAPP_URL,
      };
      await forwardToLauncher(page, launcher, endpoints);
      await page.goto(`${h.server.origin}/update`);

      const folder = page.getByLabel("インストールディレクトリ", { exact: true });
      await page.waitForFunction(
        (dir) =>
          (document.querySelector("#update-folder") as HTMLInputElement | null)?.value === dir,
        installDir,
      );
      assert.equal(await folder.inputValue(), installDir);
      // The demo community publishes news; the history keyword filters them.
      await page.locator(".update-history-row, .update-muted").first().waitFor();

      await page.getByRole("checkbox", { name: "更新規約に同意してアップデートする" }).check();
      await page.getByRole("button", { name: "UPDATE (MODパック更新)" }).click();
      await page
        .getByText("Update successful!")
        .or(page.getByText("更新に失敗しました。ログを確認してください。"))
        .waitFor({
          timeout: 280_000,
        });
      const log = await page.getByTestId("update-log").innerText();
      assert.match(log, /Update successful!$/, log);
      // The core's install progress reached the page while it listened.
      const progress = await page.evaluate(() =>
        (
          window as unknown as { __delivered: { event: string; payload: { stage: string } }[] }
        ).__delivered
          .filter((d) => d.event === "modpack-install-progress")
          .map((d) => d.payload.stage),
      );
      assert.ok(progress.includes("download"), `stages seen: ${progress.join(", ")}`);
      await page.waitForURL((u) => u.pathname === "/", { timeout: 5000 });

      const config = await launcher.invoke("get_config");
      assert.equal(config.ok, true);
      const settings = JSON.parse((config as { value: string }).value);
      assert.equal(typeof settings.modpack_version, "string");
      assert.ok(existsSync(path.join(installDir, ".launcher", "modpack_manifest.json")));
      await context.close();
    },
  );
});
