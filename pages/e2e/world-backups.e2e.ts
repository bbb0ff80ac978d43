// The settings tab "ワールドのバックアップ" with the fake window.molvarin: what the player
// sees of each world's backups, the restore with its confirmation, the refusal while the
// game runs, a skipped backup, and the tab at 1280 × 800 under axe-core.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import type { Page } from "playwright-core";
import { startHarness, type Harness } from "./support/browser";
import { calls, emit, settle } from "./support/fake-molvarin";
import { axeFindings, openPage, outsideWindow, playerTable } from "./support/player-view";

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

// 2027-01-04 20:35 UTC is 2027-01-05 5:35 in Japan.
const T0 = Date.UTC(2027, 0, 4, 20, 35, 12);
const HOUR = 3_600_000;

function snapshot(i: number, reason: string, version: string | null) {
  return {
    id: `2027-01-04T${String(20 - i).padStart(2, "0")}-35-12.000Z`,
    takenAtMs: T0 - i * HOUR,
    reason,
    packVersion: version,
    sizeBytes: 2 * 1024 ** 3,
    addedBytes: 100 * 1024 ** 2,
    fileCount: 1500,
  };
}

const REASONS = ["update", "exit", "manual", "restore"];

function listing(over: { gameRunning?: boolean; lastSkip?: object | null } = {}) {
  return {
    instanceDir: "/games/mv",
    backupsDir: "/games/.molvarin-backups/stable",
    gameRunning: over.gameRunning ?? false,
    worlds: [
      {
        name: "村づくり",
        live: true,
        inUse: false,
        backupsDir: "/games/.molvarin-backups/stable/村づくり",
        lastSkip: over.lastSkip ?? null,
        snapshots: Array.from({ length: 12 }, (_, i) =>
          snapshot(i, REASONS[i % 4], i % 4 === 0 ? "2.4." + (12 - i) : null),
        ),
      },
      {
        name: "Old World",
        live: false,
        inUse: false,
        backupsDir: "/games/.molvarin-backups/stable/Old World",
        lastSkip: null,
        snapshots: [snapshot(30, "update", "1.0")],
      },
    ],
  };
}

function table(over: Record<string, unknown> = {}) {
  return playerTable({
    list_world_snapshots: { value: listing() },
    get_world_backup_settings: { value: { snapshot_on_exit: false, keep_update_snapshots: 3 } },
    save_world_backup_settings: { value: "World backup settings saved" },
    ...over,
  } as never);
}

async function openTab(t: ReturnType<typeof table>): Promise<Page> {
  const page = await openPage(h, "/settings", { table: t });
  await page.getByRole("button", { name: "ワールドのバックアップ" }).click();
  await page.getByRole("heading", { name: "ワールドのバックアップ" }).waitFor();
  return page;
}

async function fitsAndReads(page: Page, state: string) {
  await page.waitForTimeout(300);
  assert.deepEqual(await outsideWindow(page), [], `${state}: outside the 1280 × 800 window`);
  assert.deepEqual(await axeFindings(page), [], `${state}: axe-core findings`);
}

describe("world backups tab", () => {
  test("lists each world's backups in Japanese and restores one after a confirmation", async () => {
    const page = await openTab(
      table({
        restore_world_snapshot: { pending: true },
      }),
    );
    const first = page.getByRole("row").filter({ hasText: "2027年1月5日 5:35" });
    await first.waitFor();
    assert.match(await first.innerText(), /更新前\s+2\.4\.12\s+2\.0 GB/);
    await page
      .getByRole("row")
      .filter({ hasText: "2027年1月5日 4:35" })
      .getByText("ゲーム終了時")
      .waitFor();
    await page.getByText("Old World（削除済み）").waitFor();
    await page.getByText("保存先: /games/.molvarin-backups/stable/村づくり").waitFor();
    await fitsAndReads(page, "the list");

    await first.getByRole("button", { name: "復元" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("ワールドを復元しますか？").waitFor();
    await dialog.getByText("「村づくり」を 2027年1月5日 5:35 のバックアップに戻します。").waitFor();
    await dialog.getByText("今のワールドは、復元の前に自動でバックアップされます。").waitFor();
    await fitsAndReads(page, "the confirmation");
    // Cancel first: nothing is restored.
    await dialog.getByRole("button", { name: "キャンセル" }).click();
    assert.equal((await calls(page)).filter((c) => c.cmd === "restore_world_snapshot").length, 0);

    await first.getByRole("button", { name: "復元" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "復元" }).click();
    await emit(page, "world-backup-progress", {
      world: "村づくり",
      stage: "restore",
      done: 1024,
      total: 2048,
    });
    await page.getByText("復元中... 50%").waitFor();
    const restore = (await calls(page)).filter((c) => c.cmd === "restore_world_snapshot");
    assert.deepEqual(restore[0].args, {
      world: "村づくり",
      snapshot: "2027-01-04T20-35-12.000Z",
      channel: "stable",
    });
    await settle(page, "restore_world_snapshot", {
      value: { restored: "2027-01-04T20-35-12.000Z", safetySnapshot: null },
    });
    await page.getByText("2027年1月5日 5:35 の状態に復元しました。").waitFor();
    await fitsAndReads(page, "after the restore");
  });

  test("while the game runs nothing can be backed up or restored, and a refusal is said in Japanese", async () => {
    const page = await openTab(
      table({ list_world_snapshots: { value: listing({ gameRunning: true }) } }),
    );
    await page.getByText("ゲームの起動中はバックアップと復元ができません。").waitFor();
    assert.equal(
      await page.getByRole("button", { name: "今すぐバックアップ" }).first().isDisabled(),
      true,
    );
    const restoreButtons = page.getByRole("button", { name: "復元" });
    for (let i = 0; i < (await restoreButtons.count()); i++)
      assert.equal(await restoreButtons.nth(i).isDisabled(), true);
    await fitsAndReads(page, "game running");

    // The game started after the list was read: the core refuses.
    const page2 = await openTab(
      table({
        restore_world_snapshot: { error: "Cannot restore a world while the game is running" },
      }),
    );
    await page2.getByRole("button", { name: "復元" }).first().click();
    await page2.getByRole("dialog").getByRole("button", { name: "復元" }).click();
    await page2
      .getByTestId("wb-message-村づくり")
      .getByText("ゲームの起動中はバックアップと復元ができません。")
      .waitFor();
  });

  test("a skipped backup is shown, a backup by hand runs, the folder opens and the settings save", async () => {
    const page = await openTab(
      table({
        list_world_snapshots: {
          value: listing({
            lastSkip: { atMs: T0, neededBytes: 2 * 1024 ** 3, freeBytes: 512 * 1024 ** 2 },
          }),
        },
        snapshot_world: { value: snapshot(0, "manual", "2.4.12") },
      }),
    );
    await page
      .getByText(
        "2027年1月5日 5:35のバックアップは、空き容量が足りないため行われませんでした（必要: 2.0 GB / 空き: 512.0 MB）。",
      )
      .waitFor();
    await fitsAndReads(page, "a skipped backup");

    await page.getByRole("button", { name: "今すぐバックアップ" }).first().click();
    await page.getByText("バックアップしました（追加 100.0 MB）。").waitFor();
    const made = (await calls(page)).filter((c) => c.cmd === "snapshot_world");
    assert.deepEqual(made[0].args, { world: "村づくり", channel: "stable" });

    await page.getByRole("button", { name: "フォルダを開く" }).first().click();
    const opened = await page.evaluate(() => window.__fake.opened);
    assert.deepEqual(opened, ["/games/.molvarin-backups/stable/村づくり"]);

    await page.getByLabel("ゲームを正常に終了したときにもバックアップする").check();
    await page.getByLabel("残す更新前のバックアップ").selectOption("5");
    const saved = (await calls(page)).filter((c) => c.cmd === "save_world_backup_settings");
    assert.deepEqual(saved.at(-1)?.args, { snapshotOnExit: true, keepUpdateSnapshots: 5 });
  });
});
