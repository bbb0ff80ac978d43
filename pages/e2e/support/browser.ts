// Debian's chromium, headless, with every request outside loopback refused.
import { chromium, type Browser, type Page } from "playwright-core";
import { existsSync } from "node:fs";
import { serveDist, type StaticServer } from "./server";
import { installFake, type FakeOptions } from "./fake-molvarin";

const executablePath = process.env.MOLVARIN_CHROMIUM ?? "/usr/bin/chromium";

export interface Harness {
  browser: Browser;
  server: StaticServer;
  /** A fresh page with the fake bridge (or none when fake is null), at the given path. */
  open(path: string, fake?: FakeOptions | null): Promise<Page>;
  close(): Promise<void>;
}

export async function startHarness(): Promise<Harness> {
  if (!existsSync(executablePath))
    throw new Error(`${executablePath} not found: install Debian's chromium`);
  const server = await serveDist();
  const browser = await chromium.launch({ executablePath, headless: true, args: ["--no-sandbox"] });
  const pages: Page[] = [];
  return {
    browser,
    server,
    async open(path, fake = {}) {
      const context = await browser.newContext({
        viewport: { width: 1280, height: 800 },
        permissions: ["clipboard-read", "clipboard-write"],
      });
      const page = await context.newPage();
      pages.push(page);
      await page.route("**/*", (route) => {
        const url = new URL(route.request().url());
        const loopback = url.hostname === "127.0.0.1" || url.hostname === "[::1]";
        return loopback || url.protocol === "data:" ? route.continue() : route.abort();
      });
      // The test runner's transpiler names functions through __name; functions sent to the page need it too.
      await page.addInitScript({ content: "window.__name = (f) => f;" });
      if (fake) await installFake(page, fake);
      await page.goto(server.origin + path);
      return page;
    },
    async close() {
      await browser.close();
      await server.close();
    },
  };
}
