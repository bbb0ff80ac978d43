import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import type { Page } from "playwright-core";
import { startHarness, type Harness } from "./support/browser";
import { calls, emit, settle, type AnswerTable } from "./support/fake-molvarin";
import { axeFindings, outsideWindow } from "./support/player-view";

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const GiB = 2 ** 30;
const MiB = 2 ** 20;
const table = (config: object, extra: AnswerTable = {}): AnswerTable => ({
  get_config: { value: JSON.stringify(config) },
  get_system_memory: { value: 16 * GiB },
  get_notices_from_db: { value: [] },
  save_config: { value: "Config saved" },
  download_modpack: { pending: true },
  ...extra,
});
const endpoints = { community: "http://127.0.0.1:9/site", social: "http://127.0.0.1:9/social" };

const updateButton = (page: Page, name = "UPDATE (MODパック更新)") =>
  page.getByRole("button", { name });
const agreeBox = (page: Page) =>
  page.getByRole("checkbox", { name: "更新規約に同意してアップデートする" });
const savedConfigs = async (page: Page) =>
  (await calls(page))
    .filter((c) => c.cmd === "save_config")
    .map((c) => JSON.parse(c.args.config as string));

describe("update page", () => {
  test("the update button stays disabled until the terms are accepted, directly or in the dialog", async () => {
    const page = await h.open("/update", { table: table({ install_path: "/games/pack" }) });
    assert.equal(await updateButton(page).isDisabled(), true);
    await agreeBox(page).check();
    assert.equal(await updateButton(page).isEnabled(), true);
    await agreeBox(page).uncheck();

    await page.getByRole("button", { name: "更新規約" }).click();
    await page.getByRole("dialog", { name: "MODパック更新規約" }).waitFor();
    await page.getByTestId("terms-overlay").click({ position: { x: 5, y: 5 } });
    assert.equal(await page.getByRole("dialog").count(), 0);
    assert.equal(await updateButton(page).isDisabled(), true);

    await page.getByRole("button", { name: "更新規約" }).click();
    await page.getByText("3. 更新により既存の設定が一部リセットされる場合があります。").waitFor();
    await page.getByRole("button", { name: "同意して閉じる" }).click();
    assert.equal(await agreeBox(page).isChecked(), true);
    assert.equal(await updateButton(page).isEnabled(), true);
  });

  test("beta without a linked account shows the stable page and saves stable", async () => {
    const page = await h.open("/update", {
      table: table({ install_path: "/games/pack", modpack_channel: "beta", web_linked: false }),
    });
    await page.getByLabel("インストールディレクトリ", { exact: true }).waitFor();
    assert.equal(await page.getByText("対象チャンネル:").count(), 0);
    assert.equal(
      await page.getByLabel("インストールディレクトリ", { exact: true }).inputValue(),
      "/games/pack",
    );
    await page.getByText("システムメモリ (16GB) の50%を割り当てます: 8192 MB").waitFor();
    await page.getByLabel("メモリ割り当てを自動設定する (推奨)").uncheck();
    await page.getByTestId("memory-value").getByText("4096 MB").waitFor();
    const saved = await savedConfigs(page);
    assert.equal(saved.length, 1);
    assert.equal(saved[0].modpack_channel, "stable");
    assert.equal(saved[0].enable_auto_memory, false);
    assert.equal(saved[0].web_linked, false);
  });

  test("the event channel shows the derived folder and locks 参照", async () => {
    const page = await h.open("/update", {
      table: table({ install_path: "D:\\Games\\Pack\\", modpack_channel: "event" }),
    });
    await page.getByText("対象チャンネル: イベント").waitFor();
    const field = page.getByLabel("イベント用インストールディレクトリ（自動）");
    assert.equal(await field.inputValue(), "D:\\Games\\Pack-event");
    const browse = page.getByRole("button", { name: "参照" });
    assert.equal(await browse.isDisabled(), true);
    assert.equal(
      await browse.getAttribute("title"),
      "派生チャンネルはインストールディレクトリを変更できません",
    );
    assert.equal(await updateButton(page, "Update (イベント)").count(), 1);
  });

  test("参照 stores the chosen folder with the whole settings at once", async () => {
    const page = await h.open("/update", {
      table: table(
        { install_path: "/old", memory_allocation: 6144 },
        { pick_install_dir: { value: "/new/pack" } },
      ),
    });
    await page.getByRole("button", { name: "参照" }).click();
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === "save_config"));
    const saved = await savedConfigs(page);
    assert.deepEqual(saved[0], {
      install_path: "/new/pack",
      memory_allocation: 6144,
      enable_auto_memory: true,
      modpack_channel: "stable",
    });
    assert.equal(
      await page.getByLabel("インストールディレクトリ", { exact: true }).inputValue(),
      "/new/pack",
    );
  });

  test("an update shows the progress bar on events, succeeds and returns to / after 2 s", async () => {
    const page = await h.open("/update", { table: table({ install_path: "/games/pack" }) });
    await agreeBox(page).check();
    await updateButton(page).click();
    await page.getByText("更新中... しばらくお待ちください").waitFor();
    await page.waitForFunction(() => window.__fake.listenerCount("modpack-install-progress") === 1);
    const args = (await calls(page)).find((c) => c.cmd === "download_modpack")!.args;
    assert.deepEqual(args, { channel: "stable", forceFull: false });

    await emit(page, "modpack-install-progress", {
      stage: "download",
      done: 10 * MiB,
      total: 40 * MiB,
    });
    await page.getByText("ダウンロード中... 10.0 MB / 40.0 MB").waitFor();
    assert.equal(await page.getByRole("progressbar").getAttribute("aria-valuenow"), "25");
    await emit(page, "modpack-install-progress", {
      stage: "download",
      done: 30 * MiB,
      total: 40 * MiB,
    });
    await page.getByText("ダウンロード中... 30.0 MB / 40.0 MB").waitFor();
    assert.equal(await page.getByRole("progressbar").getAttribute("aria-valuenow"), "75");
    await emit(page, "modpack-install-progress", { stage: "unpack", done: 5, total: 10 });
    await page.getByText("ファイルを展開中... 5 / 10").waitFor();

    await settle(page, "download_modpack", { value: "Modpack updated" });
    await page.getByText("Update successful!").waitFor();
    const shownAt = Date.now();
    assert.equal(
      await page.getByTestId("update-log").innerText(),
      "Starting update process...\nDownloading modpack...\nDownload complete.\nInstalling dependencies...\nUpdate successful!",
    );
    assert.equal(await agreeBox(page).isDisabled(), true);
    assert.equal(await page.getByRole("progressbar").count(), 0);
    await page.waitForURL((u) => u.pathname === "/", { timeout: 5000 });
    // shownAt is taken after the text appeared, so on a loaded machine it lags the
    // page's own timer start: only a return well before 2 s counts as too early.
    const waited = Date.now() - shownAt;
    assert.ok(waited >= 1000 && waited < 4000, `returned after ${waited} ms`);
    assert.equal(
      await page.evaluate(() => window.__fake.listenerCount("modpack-install-progress")),
      0,
    );
  });

  test("a failed update shows the failure text and no update button", async () => {
    const page = await h.open("/update", { table: table({ install_path: "/games/pack" }) });
    await agreeBox(page).check();
    await updateButton(page).click();
    await settle(page, "download_modpack", { error: "Failed to download package: HTTP 500" });
    await page.getByText("更新に失敗しました。ログを確認してください。").waitFor();
    await page.getByText("Update failed: Failed to download package: HTTP 500").waitFor();
    assert.equal(await updateButton(page).count(), 0);
    await page.waitForTimeout(2300);
    assert.equal(new URL(page.url()).pathname, "/update");
  });

  test("再試行 after a failure runs the update again", async () => {
    const page = await h.open("/update", { table: table({ install_path: "/games/pack" }) });
    await agreeBox(page).check();
    await updateButton(page).click();
    await settle(page, "download_modpack", { error: "Failed to download package: HTTP 500" });
    assert.deepEqual(await outsideWindow(page), []);
    assert.deepEqual(await axeFindings(page), []);
    await page.getByRole("button", { name: "再試行" }).click();
    await page.getByText("更新中... しばらくお待ちください").waitFor();
    await settle(page, "download_modpack", { value: "Modpack updated" });
    await page.getByText("Update successful!").waitFor();
    assert.equal((await calls(page)).filter((c) => c.cmd === "download_modpack").length, 2);
  });

  test("キャンセル while downloading ends the download and keeps what was installed", async () => {
    const page = await h.open("/update", {
      table: table({ install_path: "/games/pack" }, { cancel_download_modpack: { value: null } }),
    });
    await agreeBox(page).check();
    await updateButton(page).click();
    await page.getByRole("button", { name: "キャンセル" }).click();
    const asked = (await calls(page)).find((c) => c.cmd === "cancel_download_modpack");
    assert.deepEqual(asked?.args, {});
    // The core ends download_modpack, which then rejects.
    await settle(page, "download_modpack", { error: "Download cancelled" });
    await page
      .getByText("更新を中止しました。インストール済みのMODパックはそのまま使えます。")
      .waitFor();
    assert.equal(await page.getByText("更新に失敗しました。ログを確認してください。").count(), 0);
    assert.ok(await updateButton(page).isEnabled());
    assert.deepEqual(await outsideWindow(page), []);
    assert.deepEqual(await axeFindings(page), []);
    await page.getByRole("button", { name: "戻る" }).click();
    await page.waitForURL((u) => u.pathname === "/");
  });

  test("戻る returns to the main page, and waits while an update runs", async () => {
    const page = await h.open("/update", { table: table({ install_path: "/games/pack" }) });
    const back = page.getByRole("button", { name: "戻る" });
    assert.ok(await back.isVisible());
    await agreeBox(page).check();
    await updateButton(page).click();
    assert.ok(await back.isDisabled());
    await settle(page, "download_modpack", { error: "Failed to download package: HTTP 500" });
    await back.click();
    await page.waitForURL((u) => u.pathname === "/");
  });

  test("history rows and the footer links", async () => {
    const notices = [
      { id: "7", title: "v1.2 公開", bodyHtml: "<p>x</p>", date: "2025-03-01" },
      { id: "6", title: "v1.1 公開", bodyHtml: "<p>y</p>", date: "2025-02-01" },
    ];
    const page = await h.open("/update", {
      table: table({ install_path: "/p" }, { get_notices_from_db: { value: notices } }),
      endpoints,
    });
    await page.getByText("v1.2 公開").waitFor();
    const rows = await page.locator(".update-history-row").allInnerTexts();
    assert.deepEqual(rows, ["2025/03/01 v1.2 公開", "2025/02/01 v1.1 公開"]);
    assert.deepEqual((await calls(page)).find((c) => c.cmd === "get_notices_from_db")!.args, {
      keyword: "MODパック更新",
    });
    // A row opens the notice dialog on that notice, without its list side.
    await page.locator(".update-history-row").nth(1).click();
    const dialog = page.getByTestId("notice-dialog");
    await dialog.getByRole("heading", { name: "v1.1 公開" }).waitFor();
    assert.equal(await dialog.locator(".notice-list").count(), 0);
    await dialog.getByRole("button", { name: "閉じる" }).first().click();
    assert.equal(await page.getByTestId("notice-dialog").count(), 0);
    await page.locator(".update-history-row").first().click();
    await dialog.getByRole("heading", { name: "v1.2 公開" }).waitFor();
    await page.getByTestId("notice-dialog").click({ position: { x: 5, y: 5 } });
    assert.equal(await page.getByTestId("notice-dialog").count(), 0);

    await page.getByRole("button", { name: "ヘルプ (DM)" }).click();
    await page.getByRole("button", { name: "quornaveltalvek ポータル" }).click();
    assert.deepEqual(await page.evaluate(() => window.__fake.opened), [
      endpoints.social,
      endpoints.community,
    ]);
    await page.getByRole("link", { name: "設定" }).click();
    await page.waitForURL((u) => u.pathname === "/settings");
  });

  test("no history shows the empty text; failed reads leave the defaults", async () => {
    const page = await h.open("/update", {
      table: table(
        {},
        { get_notices_from_db: { error: "API Error: 500" }, get_config: { error: "boom" } },
      ),
    });
    await page.getByText("更新情報が見つかりませんでした。").waitFor();
    assert.equal(
      await page.getByLabel("インストールディレクトリ", { exact: true }).inputValue(),
      "",
    );
    await page.getByText("PCスペックに合わせて自動調整中").waitFor();
  });
});
