import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startHarness, type Harness } from "./support/browser";
import { calls, settle, visited } from "./support/fake-molvarin";

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const view = (page: import("playwright-core").Page) => page.getByTestId("log-view");

describe("logs page", () => {
  test("shows the launcher log first, then the game log on its tab", async () => {
    const page = await h.open("/logs", {
      table: {
        get_config: { value: "{}" },
        get_launcher_log_tail: { value: "[SYSTEM] launcher line\n" },
        get_game_log: { value: "Log file not found" },
      },
    });
    await page.getByText("[SYSTEM] launcher line").waitFor();
    await page.getByRole("tab", { name: "Minecraftログ" }).click();
    await page.getByText("Minecraft のログはまだありません。").waitFor();
    assert.equal(
      await page.getByRole("tab", { name: "Minecraftログ" }).getAttribute("aria-selected"),
      "true",
    );
    const cmds = (await calls(page)).map((c) => c.cmd).filter((c) => c !== "get_config");
    assert.deepEqual(cmds, ["get_launcher_log_tail", "get_game_log"]);
    const tail = (await calls(page)).find((c) => c.cmd === "get_launcher_log_tail");
    assert.deepEqual(tail?.args, { limitBytes: 262144 });
  });

  test("a failed read shows the failure text; 再読み込み asks again", async () => {
    const page = await h.open("/logs", {
      table: {
        get_config: { value: "{}" },
        get_launcher_log_tail: { value: "first" },
        get_game_log: [{ error: "Install path not set" }, { value: "game now" }],
      },
    });
    await page.getByText("first").waitFor();
    await page.getByRole("tab", { name: "Minecraftログ" }).click();
    await page.getByText("ログを読み込めませんでした。").waitFor();
    await page.getByText("Failed to load log.").waitFor();
    await page.getByText("インストール先のフォルダーが設定されていません").waitFor();
    await page.getByRole("button", { name: "再読み込み" }).click();
    await page.getByText("game now").waitFor();
  });

  test("shows Loading... while reading, and copying then copies that word, said on the page", async () => {
    const page = await h.open("/logs", {
      table: { get_config: { value: "{}" }, get_launcher_log_tail: { pending: true } },
    });
    const alerts: string[] = [];
    page.on("dialog", (d) => {
      alerts.push(d.message());
      void d.accept();
    });
    await page.getByText("Loading... 読み込み中...").waitFor();
    await page.getByRole("button", { name: "ログをコピー" }).click();
    await page.waitForTimeout(100);
    assert.equal(
      await page.evaluate(() => navigator.clipboard.readText()),
      "Loading... 読み込み中...",
    );
    // Said on the page itself: a native message box would stop the window until answered.
    await page.getByRole("status").filter({ hasText: "ログをコピーしました" }).waitFor();
    assert.deepEqual(alerts, []);
    await settle(page, "get_launcher_log_tail", { value: "done" });
    await page.getByText("done").waitFor();
    assert.equal(await view(page).textContent(), "done");
  });

  test("a log with a 10 MB line shows its end, cut, and opens the folder with the whole file", async () => {
    const huge = "x".repeat(10 * 1024 * 1024);
    const page = await h.open("/logs", {
      table: {
        get_config: { value: "{}" },
        get_launcher_log_tail: {
          value: `[RUST] start\n[RUST] ${huge}\n[RUST] after the long line\n`,
        },
        get_launcher_log_folder: { value: "/home/p/.config/MolvarinLauncher/logs" },
        get_game_log: { value: `${huge}\n[main/INFO]: game end\n` },
      },
    });
    await page.getByText("[RUST] after the long line").waitFor();
    await page.getByTestId("log-note").waitFor();
    assert.ok(((await view(page).textContent()) ?? "").length < 10_000);
    await page.getByRole("button", { name: "ログフォルダーを開く" }).click();
    await page.waitForFunction(() => window.__fake.opened.length > 0);
    assert.deepEqual(await page.evaluate(() => window.__fake.opened), [
      "/home/p/.config/MolvarinLauncher/logs",
    ]);
    // The page answers at once after the long log: the game tab opens.
    await page.getByRole("tab", { name: "Minecraftログ" }).click();
    await page.getByText("[main/INFO]: game end").waitFor();
    assert.ok(((await view(page).textContent()) ?? "").length < 300_000);
  });

  test("戻る returns to the main page", async () => {
    const page = await h.open("/logs", {
      table: { get_config: { value: "{}" }, get_launcher_log_tail: { value: "x" } },
    });
    await page.getByRole("button", { name: "戻る" }).click();
    await visited(page, "/");
  });
});
