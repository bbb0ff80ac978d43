import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import type { Page } from "playwright-core";
import { startHarness, type Harness } from "./support/browser";
import { calls, visited, type AnswerTable } from "./support/fake-molvarin";

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const DEFAULT_PATH = "/home/player/.config/MolvarinLauncher/instances/main";
const table = (extra: AnswerTable = {}): AnswerTable => ({
  get_config: { value: "{}" },
  get_default_install_path: { value: DEFAULT_PATH },
  save_config: { value: "Config saved" },
  ...extra,
});

async function toStep2(page: Page) {
  await page.getByLabel("利用規約に同意する").check();
  await page.getByRole("button", { name: "次へ" }).click();
  await page.getByText("Step 2: インストール設定").waitFor();
}

describe("setup page", () => {
  test("shows the terms exactly and enables 次へ only when agreed", async () => {
    const page = await h.open("/setup", { table: table() });
    await page.getByText("Step 1: 利用規約").waitFor();
    const terms = await page.getByTestId("terms").textContent();
    const lines = terms!.split("\n");
    assert.equal(lines.length, 20);
    assert.equal(lines[0], "molvarin！Launcher 利用規約");
    assert.equal(lines[7], "   - 本ソフトウェアの改変、リバースエンジニアリング");
    assert.equal(lines[18], "   本規約は予告なく変更される場合があります。");
    assert.equal(lines[19], "");
    assert.equal(await page.getByRole("button", { name: "次へ" }).isDisabled(), true);
    await page.getByLabel("利用規約に同意する").check();
    assert.equal(await page.getByRole("button", { name: "次へ" }).isEnabled(), true);
  });

  test("writes exactly the seven members with the folder as typed, then returns to /", async () => {
    const page = await h.open("/setup", { table: table() });
    await toStep2(page);
    const field = page.getByLabel("MODパックの保存先");
    assert.equal(await field.inputValue(), DEFAULT_PATH);
    await field.fill("  D:\\Games\\molvarin  ");
    await page.getByRole("button", { name: "完了して起動" }).click();
    await visited(page, "/");
    const save = (await calls(page)).filter((c) => c.cmd === "save_config");
    assert.equal(save.length, 1);
    assert.equal(
      save[0].args.config,
      '{"install_path":"  D:\\\\Games\\\\molvarin  ","telemetry_enabled":true,"memory_allocation":4096,' +
        '"enable_auto_memory":true,"enable_low_profile_mode":false,"game_resolution":"1920x1080","game_fullscreen":false}',
    );
  });

  test("the finish button is disabled while the field is empty; back and forward keep the state", async () => {
    const page = await h.open("/setup", { table: table() });
    await toStep2(page);
    const finish = page.getByRole("button", { name: "完了して起動" });
    await page.getByLabel("MODパックの保存先").fill("");
    assert.equal(await finish.isDisabled(), true);
    await page.getByLabel("MODパックの保存先").fill("/games/pack");
    await page.getByRole("button", { name: "戻る" }).click();
    assert.equal(await page.getByLabel("利用規約に同意する").isChecked(), true);
    await page.getByRole("button", { name: "次へ" }).click();
    assert.equal(await page.getByLabel("MODパックの保存先").inputValue(), "/games/pack");
  });

  test("without a default path the field stays empty and finishing is off", async () => {
    const page = await h.open("/setup", {
      table: table({ get_default_install_path: { error: "APPDATA not found" } }),
    });
    await toStep2(page);
    assert.equal(await page.getByLabel("MODパックの保存先").inputValue(), "");
    assert.equal(await page.getByRole("button", { name: "完了して起動" }).isDisabled(), true);
  });

  test("a refused save shows the alert and stays on step 2", async () => {
    const page = await h.open("/setup", {
      table: table({ save_config: { error: "Failed to write config: denied" } }),
    });
    const alerts: string[] = [];
    page.on("dialog", (d) => {
      alerts.push(d.message());
      void d.accept();
    });
    await toStep2(page);
    await page.getByRole("button", { name: "完了して起動" }).click();
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === "save_config"));
    await page.getByRole("button", { name: "完了して起動" }).waitFor();
    assert.deepEqual(alerts, ["設定の保存に失敗しました。"]);
    assert.equal(new URL(page.url()).pathname, "/setup");
    assert.equal(await page.getByRole("button", { name: "完了して起動" }).isEnabled(), true);
  });
});
