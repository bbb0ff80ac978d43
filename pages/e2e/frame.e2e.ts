import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startHarness, type Harness } from "./support/browser";
import { calls } from "./support/fake-molvarin";

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

describe("page frame", () => {
  test("renders the document skeleton and the background", async () => {
    const page = await h.open("/", { table: { get_config: { value: "{}" } } });
    assert.equal(await page.title(), "molvarin！Launcher");
    assert.equal(await page.getAttribute("html", "lang"), "ja");
    assert.equal(
      await page.getAttribute('meta[name="description"]', "content"),
      "Minecraftマルチプレイサーバー molvarin！専用ランチャー",
    );
    assert.equal(await page.getAttribute(".page-background img", "src"), "/talvek.png");
    const primary = await page.evaluate(() =>
      getComputedStyle(document.documentElement).getPropertyValue("--primary-color").trim(),
    );
    assert.equal(primary, "#3d95ec");
  });

  test("the router moves between paths without reloading; an unknown path gets the not-found page", async () => {
    const page = await h.open("/logs", {
      table: {
        get_config: { value: "{}" },
        get_launcher_log_tail: { value: "" },
        get_default_install_path: { value: "/p" },
      },
    });
    await page.evaluate(() => ((window as unknown as { marker: number }).marker = 1));
    const shown: [string, string][] = [
      ["/setup", "初回セットアップウィザード"],
      ["/logs", "トラブルシューティング / ログ"],
      ["/update", "更新履歴 / 最新内容"],
      ["/browser", "URLが指定されていません。"],
    ];
    for (const [path, text] of shown) {
      await page.evaluate((p) => {
        history.pushState({}, "", p);
        dispatchEvent(new PopStateEvent("popstate"));
      }, path);
      await page.getByText(text).waitFor();
      assert.equal(await page.locator("text=ページが見つかりません。").count(), 0, path);
    }
    for (const path of ["/", "/settings"]) {
      await page.evaluate((p) => {
        history.pushState({}, "", p);
        dispatchEvent(new PopStateEvent("popstate"));
      }, path);
      await page.waitForTimeout(50);
      assert.equal(await page.locator("text=ページが見つかりません。").count(), 0, path);
    }
    assert.equal(await page.evaluate(() => (window as unknown as { marker?: number }).marker), 1);
    const animation = await page.evaluate(() => {
      const s = getComputedStyle(document.querySelector(".page-container")!);
      return [s.animationName, s.animationDuration, s.animationTimingFunction];
    });
    assert.deepEqual(animation, ["fadeIn", "0.4s", "ease-out"]);
    const missing = await h.open("/no-such-page", { table: { get_config: { value: "{}" } } });
    await missing.waitForSelector("text=ページが見つかりません。");
  });

  test("a stored ui_scale zooms the document on load; none leaves 1", async () => {
    const cases: [string, string][] = [
      ['{"ui_scale":1.25}', "1.25"],
      ['{"ui_scale":0}', ""],
      ["{}", ""],
      ["not json", ""],
    ];
    for (const [config, zoom] of cases) {
      const page = await h.open("/", { table: { get_config: { value: config } } });
      await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === "get_config"));
      await page.waitForTimeout(50);
      assert.equal(await page.evaluate(() => document.documentElement.style.zoom), zoom, config);
      assert.equal((await calls(page)).filter((c) => c.cmd === "get_config").length >= 1, true);
    }
  });

  test("without the bridge the page renders on mock values", async () => {
    const page = await h.open("/", null);
    assert.equal(await page.evaluate(() => "molvarin" in window), false);
    await page.waitForSelector(".page-container");
    assert.equal(await page.evaluate(() => document.documentElement.style.zoom), "");
  });
});
