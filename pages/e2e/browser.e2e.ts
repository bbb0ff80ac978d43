import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startHarness, type Harness } from "./support/browser";

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const fake = { table: { get_config: { value: "{}" } } };
const NO_ADDRESS = "URLが指定されていません。";

describe("browser page", () => {
  test("shows Loading... while the query is read, then the frame under the bar", async () => {
    const page = await h.browser.newPage();
    await page.addInitScript({ content: "window.__name = (f) => f;" });
    // Records whether the loading text was ever in the document.
    await page.addInitScript(() => {
      const w = window as unknown as { sawLoading: boolean };
      w.sawLoading = false;
      new MutationObserver(() => {
        if (document.body?.innerText.includes("Loading...")) w.sawLoading = true;
      }).observe(document, { childList: true, subtree: true, characterData: true });
    });
    const target = `${h.server.origin}/icon-48.png`;
    await page.goto(
      `${h.server.origin}/browser?url=${encodeURIComponent(target)}&title=${encodeURIComponent("地図")}`,
    );
    await page.getByTestId("browser-caption").waitFor();
    assert.equal(
      await page.evaluate(() => (window as unknown as { sawLoading: boolean }).sawLoading),
      true,
    );
    assert.equal(await page.getByTestId("browser-caption").textContent(), `地図 - ${target}`);
    const frame = page.locator("iframe");
    assert.equal(await frame.getAttribute("src"), target);
    assert.equal(await frame.getAttribute("title"), `地図 - ${target}`);
    await page.close();
  });

  test("without a title the caption is ブラウザ; 外部で開く opens the address outside", async () => {
    const target = "https://example.com/news";
    const page = await h.open(`/browser?url=${encodeURIComponent(target)}`, fake);
    await page.getByTestId("browser-caption").waitFor();
    assert.equal(await page.getByTestId("browser-caption").textContent(), `ブラウザ - ${target}`);
    await page.getByRole("button", { name: "外部で開く" }).click();
    assert.deepEqual(await page.evaluate(() => window.__fake.opened), [target]);
  });

  test("without url shows the no-address view and no frame; 戻る goes back", async () => {
    const page = await h.open("/logs", {
      table: { ...fake.table, get_launcher_log_tail: { value: "" } },
    });
    await page.evaluate(() => {
      history.pushState({}, "", "/browser");
      dispatchEvent(new PopStateEvent("popstate"));
    });
    await page.getByText(NO_ADDRESS).waitFor();
    assert.equal(await page.locator("iframe").count(), 0);
    await page.getByRole("button", { name: "戻る" }).click();
    await page.waitForURL((u) => u.pathname === "/logs");
  });

  for (const refused of [
    "javascript:alert(document.domain)",
    "data:text/html,<b>x</b>",
    "file:///etc/passwd",
    "molvarin://localhost/",
  ]) {
    test(`refuses ${refused.split(":")[0]}: addresses`, async () => {
      const page = await h.open(`/browser?url=${encodeURIComponent(refused)}&title=x`, fake);
      const dialogs: string[] = [];
      page.on("dialog", (d) => {
        dialogs.push(d.message());
        void d.dismiss();
      });
      await page.getByText(NO_ADDRESS).waitFor();
      assert.equal(await page.locator("iframe").count(), 0);
      assert.equal(await page.getByRole("button", { name: "外部で開く" }).count(), 0);
      await page.waitForTimeout(100);
      assert.deepEqual(dialogs, []);
      assert.deepEqual(await page.evaluate(() => window.__fake.opened), []);
    });
  }
});
