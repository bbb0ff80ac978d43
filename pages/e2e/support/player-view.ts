// What a player sees, measured in the browser: which element a click reaches,
// what lies outside the 1280 × 800 window, and axe-core's contrast and label findings.
import { createRequire } from "node:module";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import type { Harness } from "./browser";
import {
  answerWith,
  emit,
  installFake,
  settle,
  type AnswerTable,
  type FakeOptions,
} from "./fake-molvarin";

const require = createRequire(import.meta.url);

/** A fresh 1280 × 800 page in Japan's time zone with the fake bridge; outside addresses are refused. */
export async function openPage(
  h: Harness,
  path: string,
  fake: FakeOptions,
  prepare?: (page: Page) => Promise<void>,
): Promise<Page> {
  const context = await h.browser.newContext({
    viewport: { width: 1280, height: 800 },
    timezoneId: "Asia/Tokyo",
    locale: "ja-JP",
    permissions: ["clipboard-read", "clipboard-write"],
  });
  const page = await context.newPage();
  await page.route("**/*", (route) => {
    const url = new URL(route.request().url());
    const loopback = url.hostname === "127.0.0.1" || url.hostname === "[::1]";
    return loopback || url.protocol === "data:" ? route.continue() : route.abort();
  });
  await page.addInitScript({ content: "window.__name = (f) => f;" });
  await installFake(page, fake);
  if (prepare) await prepare(page);
  await page.goto(h.server.origin + path);
  return page;
}

export const EVENT_OFF = {
  enabled: false,
  title: "イベントモード",
  description: "イベント説明",
  reason: "outside",
  start_at: null,
  end_at: null,
};

export const ACCOUNT = {
  player_name: "molvarin_demo",
  player_uuid: "6d6f6c766172696e64656d6f706c6179",
  access_token: "demo-token",
};

/** Answers for the main, settings, logs, update and setup pages of an installed player. */
export function playerTable(
  over: AnswerTable = {},
  settings: object = { install_path: "/games/mv" },
): AnswerTable {
  return {
    get_config: { value: JSON.stringify({ modpack_channel: "stable", ...settings }) },
    save_config: { value: "Config saved" },
    get_auth_info: { value: null },
    get_event_mode_state: { value: EVENT_OFF },
    check_update: { value: false },
    check_server_status: { value: true },
    get_notices_from_db: { value: [] },
    get_chat_history: { value: [] },
    check_web_url_reachable: { value: false },
    check_game_status_native: { value: { running: false, pid: null } },
    log_frontend_message: { value: null },
    get_system_memory: { value: 17179869184 },
    get_launcher_log_tail: { value: "[SYSTEM] Launcher started\n" },
    get_game_log: { value: "[main/INFO]: Setting user: molvarin_demo\n" },
    get_default_install_path: { value: "/home/player/.config/MolvarinLauncher/instances/main" },
    get_modpack_manifest_metadata: { value: null },
    ...over,
  } as AnswerTable;
}

/**
 * Play is pressed and the game comes up: the sidecar reports its launch and the core's
 * game status turns to running, as it does once the game's process holds its lock.
 */
export async function startGame(page: Page): Promise<void> {
  await page.locator('[data-testid="play"]').click();
  await emit(page, "sidecar-message", { type: "success", cmd: "launch" });
  await answerWith(page, "check_game_status_native", { value: { running: true, pid: 42 } });
  await page.locator('[data-testid="play"]', { hasText: "強制停止" }).waitFor();
}

/** The game's process ends with `code`: the sidecar says so and the status turns back. */
export async function endGame(page: Page, code: number | null): Promise<void> {
  await answerWith(page, "check_game_status_native", { value: { running: false, pid: null } });
  await emit(page, "sidecar-message", { type: "game_exited", code });
}

/**
 * Answers every pending call of cmd alike, as the core would (the frame reads the settings
 * for its zoom beside the page), waiting for the page to make one.
 */
export async function answer(page: Page, cmd: string, value: unknown): Promise<void> {
  for (let i = 0; i < 100; i++) {
    let settled = 0;
    for (;;) {
      try {
        await settle(page, cmd, { value });
        settled++;
      } catch {
        break;
      }
    }
    if (settled > 0) return;
    await page.waitForTimeout(100);
  }
  assert.fail("no call of " + cmd);
}

/**
 * Whether the element matching `cover` fills the window, and for each target selector
 * whether a click at its centre reaches the cover rather than the target.
 */
export async function coverage(page: Page, cover: string, targets: string[]) {
  return page.evaluate(
    ([coverSel, targetSels]) => {
      const el = document.querySelector(coverSel as string);
      if (!el) return { fills: false, covered: [] as boolean[] };
      const r = el.getBoundingClientRect();
      const covered = (targetSels as string[]).map((sel) => {
        const t = document.querySelector(sel);
        if (!t) return false;
        const tr = t.getBoundingClientRect();
        const top = document.elementFromPoint(tr.left + tr.width / 2, tr.top + tr.height / 2);
        return !!top && el.contains(top);
      });
      return {
        fills: r.left <= 0 && r.top <= 0 && r.right >= innerWidth && r.bottom >= innerHeight,
        covered,
      };
    },
    [cover, targets] as const,
  );
}

/**
 * Everything the player needs (controls, the progress bar, the update log, headings) that
 * lies outside the window. An element inside a box that scrolls counts by the box, as the
 * player scrolls it into view; the page itself must not scroll.
 */
export async function outsideWindow(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const needed =
      'button, a[href], input, select, textarea, [role="progressbar"], [role="dialog"], h1, h2, [data-testid="update-log"], [data-testid="play"]';
    const out: string[] = [];
    const doc = document.scrollingElement ?? document.documentElement;
    if (doc.scrollHeight > innerHeight + 1 || doc.scrollWidth > innerWidth + 1)
      out.push(`the page scrolls: ${doc.scrollWidth} × ${doc.scrollHeight}`);
    const scroller = (el: Element): Element | null => {
      for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
        const s = getComputedStyle(p);
        if (
          /(auto|scroll)/.test(s.overflowY + s.overflowX) &&
          (p.scrollHeight > p.clientHeight || p.scrollWidth > p.clientWidth)
        )
          return p;
      }
      return null;
    };
    const visible = (el: Element) => {
      const s = getComputedStyle(el);
      const r = el.getBoundingClientRect();
      return s.visibility !== "hidden" && s.display !== "none" && r.width > 0 && r.height > 0;
    };
    const name = (el: Element) =>
      `${el.tagName.toLowerCase()}${el.getAttribute("data-testid") ? `[${el.getAttribute("data-testid")}]` : ""} "${(el.textContent ?? "").trim().slice(0, 30)}"`;
    for (const el of Array.from(document.querySelectorAll(needed))) {
      if (!visible(el)) continue;
      const box = scroller(el) ?? el;
      const r = box.getBoundingClientRect();
      if (r.left < -1 || r.top < -1 || r.right > innerWidth + 1 || r.bottom > innerHeight + 1)
        out.push(
          `${name(el)} at ${Math.round(r.left)},${Math.round(r.top)}–${Math.round(r.right)},${Math.round(r.bottom)}`,
        );
    }
    return out;
  });
}

/** axe-core's contrast and name findings on the page as it is now (frames of other origins aside). */
export async function axeFindings(page: Page): Promise<string[]> {
  const source: string = require("axe-core").source;
  // Measure the settled look, not a frame of a fade-in.
  await page.addStyleTag({
    content: "*, *::before, *::after { animation: none !important; transition: none !important; }",
  });
  await page.evaluate(source);
  return page.evaluate(async () => {
    const axe = (
      window as unknown as {
        axe: {
          run: (
            ctx: unknown,
            opts: unknown,
          ) => Promise<{
            violations: { id: string; nodes: { target: unknown; failureSummary?: string }[] }[];
          }>;
        };
      }
    ).axe;
    const result = await axe.run(
      { exclude: [["iframe"]] },
      {
        runOnly: {
          type: "rule",
          values: [
            "color-contrast",
            "label",
            "button-name",
            "image-alt",
            "link-name",
            "select-name",
            "aria-input-field-name",
            "input-button-name",
          ],
        },
      },
    );
    return result.violations.flatMap((v) =>
      v.nodes.map(
        (n) =>
          `${v.id}: ${JSON.stringify(n.target)} ${(n.failureSummary ?? "").replace(/\s+/g, " ").slice(0, 160)}`,
      ),
    );
  });
}
