// Ways out of a sign-in and what a failure says, and the keyboard: Play early in the Tab
// order, dialogs that take the focus, keep it, close on Escape and give it back.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import type { Page } from "playwright-core";
import { startHarness, type Harness } from "./support/browser";
import { calls, emit } from "./support/fake-molvarin";
import { ACCOUNT, axeFindings, openPage, outsideWindow, playerTable } from "./support/player-view";

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const PLAY = '[data-testid="play"]';
const SIGN_IN_PAGE = "https://login.example/authorize?client_id=demo&state=abc";

async function seen(page: Page, what: string) {
  await page.waitForTimeout(400);
  assert.deepEqual(await outsideWindow(page), [], `${what}: outside the 1280 × 800 window`);
  assert.deepEqual(await axeFindings(page), [], `${what}: axe-core findings`);
}

async function waitForSignIn(page: Page) {
  await page.locator(PLAY).click();
  await page.getByRole("button", { name: "ログインする" }).click();
  await page.locator('[data-testid="wait-overlay"]').waitFor();
}

const signInTable = () =>
  playerTable({
    launch_game: { error: "Not logged in" },
    login_microsoft: { value: { status: "started" } },
    cancel_login: { value: null },
    close_auth_window: { value: null },
  });

/** The element that has the focus, by its text or label. */
const focused = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    return el ? (el.getAttribute("aria-label") ?? el.textContent ?? "").trim() : "";
  });
const focusInside = (page: Page, selector: string) =>
  page.evaluate((sel) => !!document.querySelector(sel)?.contains(document.activeElement), selector);

describe("the sign-in wait", () => {
  test("キャンセル ends the wait and the sidecar's sign-in", async () => {
    const page = await openPage(h, "/", { table: signInTable() });
    await waitForSignIn(page);
    const wait = page.locator('[data-testid="wait-overlay"]');
    assert.ok(await wait.getByRole("button", { name: "キャンセル" }).isVisible());
    assert.ok(await wait.getByRole("button", { name: "ブラウザで再度開く" }).isVisible());
    await seen(page, "sign-in wait");
    await wait.getByRole("button", { name: "キャンセル" }).click();
    await wait.waitFor({ state: "detached" });
    const cmds = (await calls(page)).map((c) => c.cmd);
    assert.ok(cmds.includes("cancel_login"), cmds.join(", "));
    assert.deepEqual((await calls(page)).find((c) => c.cmd === "cancel_login")?.args, {});
    assert.equal(await page.locator(PLAY).textContent(), "Play");
  });

  test("Escape is its キャンセル", async () => {
    const page = await openPage(h, "/", { table: signInTable() });
    await waitForSignIn(page);
    await page.keyboard.press("Escape");
    await page.locator('[data-testid="wait-overlay"]').waitFor({ state: "detached" });
    assert.ok((await calls(page)).some((c) => c.cmd === "cancel_login"));
  });

  test("the sign-in page named by the sidecar opens again and its address can be copied", async () => {
    const page = await openPage(h, "/", { table: signInTable() });
    await waitForSignIn(page);
    await emit(page, "sidecar-message", { type: "login_started", cmd: "login", url: SIGN_IN_PAGE });
    const wait = page.locator('[data-testid="wait-overlay"]');
    const address = wait.getByLabel("アドレス");
    await address.waitFor();
    assert.equal(await address.inputValue(), SIGN_IN_PAGE);
    await wait.getByRole("button", { name: "コピー", exact: true }).click();
    await wait.getByText("コピーに成功").waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), SIGN_IN_PAGE);
    await wait.getByRole("button", { name: "ブラウザで再度開く" }).click();
    assert.deepEqual(await page.evaluate(() => window.__fake.opened), [SIGN_IN_PAGE]);
    await seen(page, "sign-in wait with its address");
  });

  test("without the address, ブラウザで再度開く starts the sign-in again", async () => {
    const page = await openPage(h, "/", { table: signInTable() });
    await waitForSignIn(page);
    await page.getByRole("button", { name: "ブラウザで再度開く" }).click();
    await page.waitForFunction(
      () => window.__fake.calls.filter((c) => c.cmd === "login_microsoft").length === 2,
    );
  });
});

describe("what a failed sign-in or launch says", () => {
  test("the sidecar's own sentence, with its detail in small type", async () => {
    const page = await openPage(h, "/", { table: signInTable() });
    await waitForSignIn(page);
    await emit(page, "sidecar-message", {
      type: "error",
      message:
        "Microsoftアカウントのサインインに失敗しました。もう一度お試しください。 (invalid_grant: code expired)",
    });
    const dialog = page.locator('[data-testid="error-dialog"]');
    await dialog.waitFor();
    assert.equal(
      await dialog.getByTestId("error-summary").textContent(),
      "Microsoftアカウントのサインインに失敗しました。もう一度お試しください。",
    );
    assert.equal(
      await dialog.getByTestId("error-detail").textContent(),
      "invalid_grant: code expired",
    );
    assert.equal(await dialog.getByText("不明なエラーが発生しました。").count(), 0);
    await seen(page, "sign-in error");
  });

  test("a sign-in that cannot start says why in Japanese, the core's text below", async () => {
    const page = await openPage(h, "/", {
      table: playerTable({
        launch_game: { error: "Not logged in" },
        login_microsoft: { error: "Sidecar not running" },
        close_auth_window: { value: null },
      }),
    });
    await page.locator(PLAY).click();
    await page.getByRole("button", { name: "ログインする" }).click();
    const dialog = page.locator('[data-testid="error-dialog"]');
    await dialog.waitFor();
    assert.equal(
      await dialog.getByTestId("error-summary").textContent(),
      "ランチャーの補助プログラムと通信できませんでした。ランチャーを再起動してください。",
    );
    assert.equal(
      await dialog.getByTestId("error-detail").textContent(),
      "認証開始エラー: Sidecar not running",
    );
  });

  test("a launch the sidecar refuses names its cause", async () => {
    const page = await openPage(h, "/", {
      table: playerTable({
        get_auth_info: { value: ACCOUNT },
        launch_game: { value: "Launch Initiated via Sidecar" },
      }),
    });
    await page.locator(PLAY).click();
    await emit(page, "sidecar-message", {
      type: "error",
      message: "Failed to download client.jar: Could not resolve host: piston-data.example",
    });
    const dialog = page.locator('[data-testid="error-dialog"]');
    await dialog.waitFor();
    assert.equal(
      await dialog.getByTestId("error-summary").textContent(),
      "サーバーに接続できませんでした。インターネット接続を確認してください。",
    );
    assert.match(String(await dialog.getByTestId("error-detail").textContent()), /client\.jar/);
  });
});

describe("the keyboard", () => {
  test("Play is among the first three Tab stops", async () => {
    const page = await openPage(h, "/", { table: playerTable() });
    await page.locator(PLAY).waitFor();
    const stops: string[] = [];
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press("Tab");
      stops.push(
        await page.evaluate(() => document.activeElement?.getAttribute("data-testid") ?? ""),
      );
    }
    assert.ok(stops.includes("play"), `first stops: ${JSON.stringify(stops)}`);
  });

  test("a dialog takes the focus, keeps it inside, closes on Escape and gives it back", async () => {
    const page = await openPage(h, "/", {
      table: playerTable({ launch_game: { error: "Failed to resolve Java: no runtime" } }),
    });
    await page.locator(PLAY).focus();
    await page.keyboard.press("Enter");
    const dialog = '[data-testid="error-dialog"]';
    await page.locator(dialog).waitFor();
    assert.ok(await focusInside(page, dialog), "the dialog did not take the focus");
    assert.equal(await focused(page), "閉じる");
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press("Tab");
      assert.ok(await focusInside(page, dialog), `Tab ${i + 1} left the dialog`);
    }
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press("Shift+Tab");
      assert.ok(await focusInside(page, dialog), `Shift+Tab ${i + 1} left the dialog`);
    }
    await page.keyboard.press("Escape");
    await page.locator(dialog).waitFor({ state: "detached" });
    assert.equal(
      await page.evaluate(() => document.activeElement?.getAttribute("data-testid")),
      "play",
    );
  });

  test("the notice dialog closes on Escape too and gives the focus back to the bell", async () => {
    const page = await openPage(h, "/", {
      table: playerTable({
        get_notices_from_db: {
          value: [{ id: "n1", title: "お知らせ", date: "2026-12-01T00:00:00+09:00", bodyHtml: "" }],
        },
      }),
    });
    await page.locator(PLAY).waitFor();
    const bell = page.getByTitle("お知らせ");
    await bell.focus();
    await page.keyboard.press("Enter");
    await page.locator('[data-testid="notice-dialog"]').waitFor();
    assert.ok(await focusInside(page, '[data-testid="notice-dialog"]'));
    await page.keyboard.press("Escape");
    await page.locator('[data-testid="notice-dialog"]').waitFor({ state: "detached" });
    assert.ok(await bell.evaluate((b) => b === document.activeElement));
  });
});
