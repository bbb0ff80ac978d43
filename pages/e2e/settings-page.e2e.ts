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

function table(settings: object, over: AnswerTable = {}): AnswerTable {
  return {
    get_config: { value: JSON.stringify(settings) },
    save_config: { value: "Config saved" },
    get_system_memory: { value: 17179869184 },
    get_auth_info: {
      value: { access_token: "secret-token", player_name: "Steve", player_uuid: "uuid-1" },
    },
    log_frontend_message: { value: null },
    get_event_mode_state: {
      value: {
        enabled: false,
        title: "",
        description: "",
        reason: "",
        start_at: null,
        end_at: null,
      },
    },
    check_update: { value: false },
    check_server_status: { value: false },
    get_notices_from_db: { value: [] },
    get_chat_history: { value: [] },
    check_web_url_reachable: { value: false },
    check_game_status_native: { value: { running: false } },
    ...over,
  };
}

async function savedTexts(page: Page): Promise<string[]> {
  return (await calls(page))
    .filter((c) => c.cmd === "save_config")
    .map((c) => String(c.args.config));
}

describe("settings page", () => {
  test("saving after a signed-in account was loaded leaves the token out", async () => {
    // An older page may have stored the account copies; they are dropped too.
    const page = await h.open("/settings", {
      table: table({
        install_path: "/g",
        access_token: "old-token",
        player_name: "Old",
        ui_scale: 1,
      }),
    });
    await page.getByText("Steve").waitFor();
    await page.getByRole("button", { name: "← 戻る" }).click();
    await page.waitForURL((u) => u.pathname === "/");
    const texts = await savedTexts(page);
    assert.equal(texts.length >= 1, true);
    for (const text of texts) {
      assert.doesNotMatch(text, /access_token|secret-token|old-token|player_name|player_uuid/);
    }
    const saved = JSON.parse(texts[0]);
    assert.equal(saved.install_path, "/g");
    assert.equal(saved.enable_auto_memory, true);
  });

  test("a sign-in on the account tab shows the player at once and keeps the token out of the settings", async () => {
    const page = await h.open("/settings", {
      table: table(
        { install_path: "/g" },
        {
          get_auth_info: { value: null },
          login_microsoft: { value: { status: "started" } },
          save_auth_info: { value: "Auth info saved" },
          close_auth_window: { value: null },
        },
      ),
    });
    await page.getByRole("button", { name: "Microsoft アカウントでログイン" }).click();
    await page.getByText("Microsoft アカウントでログインを行ってください").waitFor();
    const data = { mclc: { access_token: "fresh-token" }, profile: { id: "uuid-9", name: "Alex" } };
    await emit(page, "sidecar-message", JSON.stringify({ type: "success", cmd: "login", data }));
    await page.getByText("Alex").waitFor();
    assert.equal(await page.getByText("Microsoft アカウントでログインを行ってください").count(), 0);
    assert.equal(
      (await calls(page)).find((c) => c.cmd === "save_auth_info")?.args.tokenData,
      JSON.stringify(data),
    );
    await page.getByRole("button", { name: "← 戻る" }).click();
    await page.waitForURL((u) => u.pathname === "/");
    const texts = await savedTexts(page);
    assert.ok(texts.length >= 1);
    for (const text of texts) assert.doesNotMatch(text, /fresh-token|access_token|uuid-9/);
  });

  test("the skin upload sends the typed path and the chosen model", async () => {
    const page = await h.open("/settings", {
      table: table(
        { install_path: "/g" },
        {
          upload_skin: [
            { error: "Skin upload failed: bad" },
            { value: "Skin uploaded successfully" },
          ],
        },
      ),
    });
    await page.getByRole("button", { name: "スキンをアップロード" }).click();
    await page.getByText("スキンファイル (PNG) のパスを入力してください。").waitFor();
    await page.getByTestId("skin-path").fill(" /home/p/skin.png ");
    await page.getByTestId("skin-variant").selectOption("slim");
    await page.getByRole("button", { name: "スキンをアップロード" }).click();
    // A Japanese sentence, and the core's own text below it.
    const failure = page.getByTestId("skin-message");
    await failure
      .getByText("スキンのアップロードが受け付けられませんでした", { exact: false })
      .waitFor();
    assert.equal(await failure.getByTestId("error-detail").innerText(), "Skin upload failed: bad");
    await page.getByRole("button", { name: "スキンをアップロード" }).click();
    await page.getByText("スキンを変更しました。").waitFor();
    const uploads = (await calls(page)).filter((c) => c.cmd === "upload_skin").map((c) => c.args);
    assert.deepEqual(uploads, [
      { path: "/home/p/skin.png", variant: "slim" },
      { path: "/home/p/skin.png", variant: "slim" },
    ]);
  });

  test("picking 125 % zooms at once and is saved as ui_scale", async () => {
    const page = await h.open("/settings", { table: table({ install_path: "/g" }) });
    await page.getByRole("button", { name: /表示設定/ }).click();
    await page.locator('[data-testid="zoom"]').selectOption("1.25");
    assert.equal(await page.evaluate(() => document.documentElement.style.zoom), "1.25");
    await page.getByRole("button", { name: "← 戻る" }).click();
    await page.waitForURL((u) => u.pathname === "/");
    assert.equal(JSON.parse((await savedTexts(page))[0]).ui_scale, 1.25);
  });

  test("a refused save shows the core's text and stays", async () => {
    const page = await h.open("/settings", {
      table: table(
        { install_path: "/g" },
        { save_config: { error: "Invalid config format: bad" } },
      ),
    });
    const message = new Promise<string>((resolve) =>
      page.once("dialog", (d) => {
        resolve(d.message());
        void d.accept();
      }),
    );
    await page.getByRole("button", { name: "← 戻る" }).click();
    assert.equal(await message, "保存に失敗しました: Invalid config format: bad");
    assert.equal(new URL(page.url()).pathname, "/settings");
  });

  test("the beta full download needs a web link; the others call download_modpack", async () => {
    const page = await h.open("/settings", {
      table: table(
        { install_path: "C:\\Games\\mv\\" },
        { download_modpack: { value: "Modpack updated" } },
      ),
    });
    await page.getByRole("button", { name: /MODパック設定/ }).click();
    await page.getByText("保存先: C:\\Games\\mv-beta").waitFor();
    assert.equal(
      await page.getByRole("button", { name: "ベータをフルダウンロード" }).isDisabled(),
      true,
    );
    await page.getByRole("button", { name: "イベントをフルダウンロード" }).click();
    await page.getByText("フルダウンロードが完了しました。").waitFor();
    assert.deepEqual((await calls(page)).find((c) => c.cmd === "download_modpack")?.args, {
      channel: "event",
      forceFull: true,
    });
  });

  test("a change is saved on its own, without the back button", async () => {
    const page = await h.open("/settings", { table: table({ install_path: "/g" }) });
    await page.getByRole("button", { name: /起動設定/ }).click();
    await page.getByLabel("軽量モード（低スペックPC向け）").check();
    await page.waitForFunction(() =>
      window.__fake.calls.some(
        (c) =>
          c.cmd === "save_config" &&
          String(c.args.config).includes('"enable_low_profile_mode":true'),
      ),
    );
    assert.equal(new URL(page.url()).pathname, "/settings");
  });

  test("leaving by another page or the window's close saves what is not saved yet", async () => {
    const page = await h.open("/settings", { table: table({ install_path: "/g" }) });
    await page.getByRole("button", { name: /起動設定/ }).click();
    const jvm = page.getByPlaceholder("-Dexample=true");
    // The logs link: leaving without the back button, before the pause after the edit ends.
    await jvm.fill("-Dfirst=1");
    await page.getByRole("link", { name: /ログ/ }).click();
    await page.waitForURL("**/logs");
    assert.ok((await savedTexts(page)).some((t) => JSON.parse(t).jvm_args === "-Dfirst=1"));

    const again = await h.open("/settings", { table: table({ install_path: "/g" }) });
    await again.getByRole("button", { name: /起動設定/ }).click();
    await again.getByPlaceholder("-Dexample=true").fill("-Dclosed=1");
    await again.evaluate(() => window.dispatchEvent(new PageTransitionEvent("pagehide")));
    assert.ok((await savedTexts(again)).some((t) => JSON.parse(t).jvm_args === "-Dclosed=1"));
  });

  test("the data-sending switch the terms promise sets telemetry_enabled", async () => {
    const page = await h.open("/settings", {
      table: table({ install_path: "/g", telemetry_enabled: true }),
    });
    await page.getByRole("button", { name: /起動設定/ }).click();
    const sw = page.getByLabel("利用状況データ（テレメトリ）を送信する");
    assert.equal(await sw.isChecked(), true);
    await sw.scrollIntoViewIfNeeded();
    assert.ok(await sw.isVisible());
    assert.deepEqual(await outsideWindow(page), []);
    assert.deepEqual(await axeFindings(page), []);
    await sw.uncheck();
    await page.waitForFunction(() =>
      window.__fake.calls.some(
        (c) =>
          c.cmd === "save_config" && JSON.parse(String(c.args.config)).telemetry_enabled === false,
      ),
    );
  });

  test("the skin's file is chosen through the system's chooser, with a hint for this system", async () => {
    const page = await h.open("/settings", {
      table: table({ install_path: "/g" }, { pick_install_dir: { value: "/home/p/Pictures" } }),
    });
    const path = page.getByTestId("skin-path");
    await path.waitFor();
    assert.equal(await path.getAttribute("placeholder"), "例: /home/ユーザー名/Pictures/skin.png");
    await page.getByRole("button", { name: "フォルダを選ぶ" }).click();
    await page.waitForFunction(
      () =>
        (document.querySelector('[data-testid="skin-path"]') as HTMLInputElement).value ===
        "/home/p/Pictures/skin.png",
    );
  });
});

describe("modpack repair", () => {
  test("the repair button shows the core's progress, then what it checked and repaired", async () => {
    const page = await h.open("/settings", {
      table: table({ install_path: "C:\\Games\\mv\\" }, { verify_modpack: { pending: true } }),
    });
    await page.getByRole("button", { name: /MODパック設定/ }).click();
    const buttons = page.getByRole("button", { name: "ファイルを検証して修復" });
    await buttons.first().waitFor();
    assert.equal(await buttons.count(), 3);
    await buttons.nth(2).click();
    await page.getByRole("button", { name: "検証中..." }).waitFor();
    await emit(page, "modpack-verify-progress", { stage: "verify", done: 120, total: 4200 });
    await page.getByText("ファイルを確認中... (120 / 4200)").waitFor();
    const box = await page.getByText("ファイルを確認中... (120 / 4200)").boundingBox();
    assert.ok(box && box.y + box.height <= 800 && box.x + box.width <= 1280);
    await settle(page, "verify_modpack", { value: { checked: 4200, repaired: 2 } });
    const line = page.getByTestId("verify-event");
    await line.waitFor();
    assert.equal(
      await line.textContent(),
      "検証が完了しました: 4200 件を確認、2 件を修復しました。",
    );
    assert.deepEqual(await outsideWindow(page), []);
    assert.deepEqual(await axeFindings(page), []);
    assert.deepEqual((await calls(page)).find((c) => c.cmd === "verify_modpack")?.args, {
      channel: "event",
    });
  });

  test("a failed repair says why", async () => {
    const page = await h.open("/settings", {
      table: table(
        { install_path: "C:\\Games\\mv\\" },
        { verify_modpack: { error: "No installed modpack to verify" } },
      ),
    });
    await page.getByRole("button", { name: /MODパック設定/ }).click();
    await page.getByRole("button", { name: "ファイルを検証して修復" }).first().click();
    await page.getByText("ファイルの検証に失敗しました: No installed modpack to verify").waitFor();
  });
});
