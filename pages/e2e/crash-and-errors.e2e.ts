// A crashed game says so; the logs page can be reached; failures, dates and times read
// as Japanese with the core's own text in small type below.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import type { Page } from "playwright-core";
import { startHarness, type Harness } from "./support/browser";
import { emit } from "./support/fake-molvarin";
import { ACCOUNT, endGame, openPage, playerTable, startGame } from "./support/player-view";

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const CRASH = {
  code: 1,
  signal: null,
  instanceDir: "/games/mv",
  logPath: "/games/mv/logs/latest.log",
  logTail:
    "[main/INFO]: Setting user: molvarin_demo\n[Render thread/ERROR]: Unreported exception thrown!\njava.lang.IllegalStateException: demo crash\n#@!@# Game crashed! Crash report saved to: #@!@# /games/mv/crash-reports/crash-2026-12-15_02.36.13-client.txt",
  crashReportsDir: "/games/mv/crash-reports",
  crashReport: {
    name: "crash-2026-12-15_02.36.13-client.txt",
    path: "/games/mv/crash-reports/crash-2026-12-15_02.36.13-client.txt",
    text: "---- Minecraft Crash Report ----\nDescription: Unexpected error\n\njava.lang.IllegalStateException: demo crash\n",
  },
};

const opened = (page: Page) => page.evaluate(() => window.__fake.opened);

describe("a crashed game", () => {
  test("shows what happened, its log and crash report, and leads to the logs and the folder", async () => {
    const page = await openPage(h, "/", {
      table: playerTable({
        get_auth_info: { value: ACCOUNT },
        launch_game: { value: "Launch Initiated via Sidecar" },
      }),
    });
    await startGame(page);
    await endGame(page, 1);
    await emit(page, "game-crashed", CRASH);
    const dialog = page.locator('[data-testid="crash-dialog"]');
    await dialog.waitFor();
    assert.ok(await dialog.getByRole("heading", { name: "ゲームが異常終了しました" }).isVisible());
    const text = await dialog.innerText();
    assert.match(text, /終了コード: 1/);
    assert.match(text, /Game crashed! Crash report saved to/);
    assert.match(text, /crash-2026-12-15_02\.36\.13-client\.txt/);
    assert.match(text, /Description: Unexpected error/);
    // The Play button is back for another try.
    assert.equal(await page.locator('[data-testid="play"]').textContent(), "Play");

    await dialog.getByRole("button", { name: "crash-reports フォルダを開く" }).click();
    assert.deepEqual(await opened(page), ["/games/mv/crash-reports"]);
    await dialog.getByRole("button", { name: "ログを見る" }).click();
    await page.waitForURL("**/logs?log=game*");
  });

  test("ログを見る closes the dialog and opens the game's log at its newest lines", async () => {
    const lines = Array.from({ length: 400 }, (_, i) => `[main/INFO]: line ${i + 1}`).join("\n");
    const page = await openPage(h, "/", {
      table: playerTable({
        get_auth_info: { value: ACCOUNT },
        launch_game: { value: "Launch Initiated via Sidecar" },
        get_game_log: { value: lines + "\n[Render thread/ERROR]: the newest line\n" },
      }),
    });
    await startGame(page);
    await endGame(page, 1);
    await emit(page, "game-crashed", CRASH);
    const dialog = page.locator('[data-testid="crash-dialog"]');
    await dialog.getByRole("button", { name: "ログを見る" }).click();
    await page.getByText("[Render thread/ERROR]: the newest line").waitFor();
    assert.equal(await dialog.count(), 0);
    assert.equal(
      await page.getByRole("tab", { name: "Minecraftログ" }).getAttribute("aria-selected"),
      "true",
    );
    const view = page.getByTestId("log-view");
    await page.waitForFunction(() => {
      const v = document.querySelector('[data-testid="log-view"]')!;
      return v.scrollHeight > v.clientHeight && v.scrollTop + v.clientHeight >= v.scrollHeight - 2;
    });
    assert.ok(await page.getByText("[Render thread/ERROR]: the newest line").isVisible());
    assert.ok(await view.isVisible());
  });

  test("ログを見る from the logs page itself turns to the game's log", async () => {
    const page = await openPage(h, "/logs", {
      table: playerTable({ get_game_log: { value: "[Render thread/ERROR]: the newest line\n" } }),
    });
    await page.getByRole("tab", { name: "ランチャーログ", selected: true }).waitFor();
    await emit(page, "game-crashed", CRASH);
    await page
      .locator('[data-testid="crash-dialog"]')
      .getByRole("button", { name: "ログを見る" })
      .click();
    await page.getByText("[Render thread/ERROR]: the newest line").waitFor();
    await page.getByRole("tab", { name: "Minecraftログ", selected: true }).waitFor();
  });

  test("an end by a signal names the signal", async () => {
    const page = await openPage(h, "/", {
      table: playerTable({
        get_auth_info: { value: ACCOUNT },
        launch_game: { value: "Launch Initiated via Sidecar" },
      }),
    });
    await startGame(page);
    await endGame(page, null);
    await emit(page, "game-crashed", {
      ...CRASH,
      code: null,
      signal: 11,
      crashReport: null,
      logTail: "",
    });
    const dialog = page.locator('[data-testid="crash-dialog"]');
    await dialog.waitFor();
    assert.match(await dialog.innerText(), /シグナル 11/);
    await dialog.getByRole("button", { name: "閉じる" }).click();
    await dialog.waitFor({ state: "detached" });
  });

  test("a normal end shows nothing", async () => {
    const page = await openPage(h, "/", {
      table: playerTable({
        get_auth_info: { value: ACCOUNT },
        launch_game: { value: "Launch Initiated via Sidecar" },
      }),
    });
    await startGame(page);
    await endGame(page, 0);
    await page.locator('[data-testid="play"]', { hasText: "Play" }).waitFor();
    await page.waitForTimeout(500);
    assert.equal(await page.locator('[data-testid="crash-dialog"]').count(), 0);
    assert.equal(await page.getByRole("dialog").count(), 0);
  });
});

describe("the logs page can be reached", () => {
  test("from the settings page's sidebar", async () => {
    const page = await openPage(h, "/settings", { table: playerTable() });
    await page.getByRole("link", { name: "ログ" }).click();
    await page.waitForURL("**/logs");
    await page.getByText("[SYSTEM] Launcher started").waitFor();
  });

  test("from a failed update, which tells the player to check the logs", async () => {
    const page = await openPage(h, "/update", {
      table: playerTable({
        download_modpack: {
          error:
            "Update download returned an error: HTTP status client error (404 Not Found) for url (http://127.0.0.1:9/pack.zip)",
        },
      }),
    });
    await page.getByLabel("更新規約に同意してアップデートする").check();
    await page.locator("button", { hasText: "UPDATE" }).first().click();
    await page.getByText("更新に失敗しました").first().waitFor();
    await page.getByRole("link", { name: "ログを見る" }).click();
    await page.waitForURL("**/logs");
  });

  test("from a failed launch", async () => {
    const page = await openPage(h, "/", {
      table: playerTable({
        get_auth_info: { value: ACCOUNT },
        launch_game: { error: "Failed to read auth file: No such file or directory (os error 2)" },
      }),
    });
    await page.locator('[data-testid="play"]').click();
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    await dialog.getByRole("link", { name: "ログを見る" }).click();
    await page.waitForURL("**/logs");
  });
});

describe("texts in Japanese", () => {
  test("a failed update: a short sentence, and the core's text in small type", async () => {
    const raw =
      "Update download returned an error: HTTP status client error (404 Not Found) for url (http://127.0.0.1:9/pack.zip)";
    const page = await openPage(h, "/update", {
      table: playerTable({ download_modpack: { error: raw } }),
    });
    await page.getByLabel("更新規約に同意してアップデートする").check();
    await page.locator("button", { hasText: "UPDATE" }).first().click();
    const message = page.locator('[data-testid="error-message"]').first();
    await message.waitFor();
    assert.match(
      await message.locator('[data-testid="error-summary"]').innerText(),
      /サーバーがエラーを返しました（HTTP 404）/,
    );
    const detail = message.locator('[data-testid="error-detail"]');
    assert.equal(await detail.innerText(), raw);
    const size = await detail.evaluate((el) => parseFloat(getComputedStyle(el).fontSize));
    const main = await message
      .locator('[data-testid="error-summary"]')
      .evaluate((el) => parseFloat(getComputedStyle(el).fontSize));
    assert.ok(size < main, `detail ${size}px, summary ${main}px`);
  });

  test("a failed launch for a missing file", async () => {
    const raw = "Failed to read auth file: No such file or directory (os error 2)";
    const page = await openPage(h, "/", {
      table: playerTable({ get_auth_info: { value: ACCOUNT }, launch_game: { error: raw } }),
    });
    await page.locator('[data-testid="play"]').click();
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    assert.match(
      await dialog.locator('[data-testid="error-summary"]').innerText(),
      /ファイルが見つかりません/,
    );
    assert.equal(await dialog.locator('[data-testid="error-detail"]').innerText(), raw);
  });

  test("a refused skin with an empty answer still says what failed", async () => {
    const page = await openPage(h, "/settings", {
      table: playerTable({
        get_auth_info: { value: ACCOUNT },
        upload_skin: { error: "Skin upload failed: " },
      }),
    });
    await page.getByTestId("skin-path").fill("/home/player/skin.png");
    await page.getByRole("button", { name: "スキンをアップロード" }).click();
    const message = page.getByTestId("skin-message");
    await message.locator('[data-testid="error-summary"]').waitFor();
    assert.match(
      await message.locator('[data-testid="error-summary"]').innerText(),
      /スキンのアップロードが受け付けられませんでした/,
    );
  });

  test("the game log before the first start", async () => {
    const page = await openPage(h, "/logs", {
      table: playerTable({ get_game_log: { value: "Log file not found" } }),
    });
    await page.getByRole("tab", { name: "Minecraftログ" }).click();
    await page.getByText("Minecraft のログはまだありません").waitFor();
    assert.equal(await page.getByText("Log file not found", { exact: true }).count(), 0);
  });

  test("notice dates read 2026/12/15 02:36 and chat times 22:33", async () => {
    const page = await openPage(h, "/", {
      table: playerTable({
        get_notices_from_db: {
          value: [
            {
              id: "n1",
              title: "メンテナンスのお知らせ",
              date: "2026-12-15T02:36:13+09:00",
              bodyHtml: "<p>本文</p>",
            },
          ],
        },
        get_chat_history: {
          value: [
            { username: "yukimi", message: "こんばんは", timestamp: "2026-12-15T22:33:12+09:00" },
          ],
        },
      }),
    });
    await page.getByText("こんばんは").waitFor();
    const chat = await page.locator(".chat-time").first().innerText();
    assert.equal(chat, "22:33");
    await page.locator('[data-testid="notice-bell"]').click();
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    assert.match(await dialog.innerText(), /2026\/12\/15 02:36/);
    assert.doesNotMatch(await dialog.innerText(), /T02:36:13/);
  });
});
