// A stand-in for the launcher's window.molvarin, installed before any page script
// runs. It records every call, answers from a table and can emit events.
import type { Page } from "playwright-core";

/** One table entry: a value, an error string, or a call left pending until the test settles it. */
export type Answer = { value: unknown } | { error: string } | { pending: true };
export type AnswerTable = Record<string, Answer | Answer[]>;

export interface FakeOptions {
  table?: AnswerTable;
  endpoints?: Record<string, string>;
}

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

declare global {
  interface Window {
    __fake: {
      calls: Call[];
      opened: string[];
      emit(event: string, payload: unknown): void;
      settle(cmd: string, answer: Answer): void;
      answerWith(cmd: string, answer: Answer): void;
      listenerCount(event: string): number;
      paths: string[];
    };
  }
}

function install(options: FakeOptions) {
  type Pending = { resolve: (v: unknown) => void; reject: (e: unknown) => void };
  const table = options.table ?? {};
  const used: Record<string, number> = {};
  const pending: Record<string, Pending[]> = {};
  const listeners: Record<string, Set<(e: unknown) => void>> = {};
  const fake = {
    calls: [] as { cmd: string; args: Record<string, unknown> }[],
    opened: [] as string[],
    emit(event: string, payload: unknown) {
      for (const h of [...(listeners[event] ?? [])]) h({ event, payload });
    },
    settle(cmd: string, answer: { value?: unknown; error?: string }) {
      const p = (pending[cmd] ?? []).shift();
      if (!p) throw new Error(`no pending call of ${cmd}`);
      if ("error" in answer) p.reject(answer.error);
      else p.resolve(answer.value);
    },
    // From now on cmd answers this way (the game started or ended, say).
    answerWith(cmd: string, answer: Answer) {
      table[cmd] = answer;
      used[cmd] = 0;
    },
    listenerCount: (event: string) => listeners[event]?.size ?? 0,
    // Every path the page showed: a page may move on from a path at once.
    paths: [location.pathname] as string[],
  };
  for (const m of ["pushState", "replaceState"] as const) {
    const original = history[m].bind(history);
    history[m] = (...args: Parameters<History["pushState"]>) => {
      original(...args);
      fake.paths.push(location.pathname);
    };
  }
  addEventListener("popstate", () => fake.paths.push(location.pathname));
  (window as unknown as { __fake: typeof fake }).__fake = fake;
  (window as unknown as { molvarin: unknown }).molvarin = {
    invoke(cmd: string, args?: Record<string, unknown>) {
      fake.calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      const entry = table[cmd];
      if (entry === undefined) return Promise.reject(`command ${cmd} not found`);
      const list = Array.isArray(entry) ? entry : [entry];
      const n = used[cmd] ?? 0;
      used[cmd] = n + 1;
      const answer = list[Math.min(n, list.length - 1)] as {
        value?: unknown;
        error?: string;
        pending?: true;
      };
      if (answer.pending)
        return new Promise((resolve, reject) => (pending[cmd] ??= []).push({ resolve, reject }));
      if ("error" in answer) return Promise.reject(answer.error);
      return Promise.resolve(JSON.parse(JSON.stringify(answer.value ?? null)));
    },
    listen(event: string, handler: (e: unknown) => void) {
      (listeners[event] ??= new Set()).add(handler);
      return Promise.resolve(() => listeners[event].delete(handler));
    },
    openExternal(url: string) {
      fake.opened.push(url);
    },
    endpoints: options.endpoints ?? {},
  };
}

export async function installFake(page: Page, options: FakeOptions = {}): Promise<void> {
  await page.addInitScript({ content: `(${install.toString()})(${JSON.stringify(options)});` });
}

export function calls(page: Page): Promise<Call[]> {
  return page.evaluate(() => window.__fake.calls);
}

export function emit(page: Page, event: string, payload: unknown): Promise<void> {
  return page.evaluate(([e, p]) => window.__fake.emit(e as string, p), [event, payload] as const);
}

export function settle(page: Page, cmd: string, answer: Answer): Promise<void> {
  return page.evaluate(([c, a]) => window.__fake.settle(c as string, a as Answer), [
    cmd,
    answer,
  ] as const);
}

/** Changes how cmd answers from now on. */
export function answerWith(page: Page, cmd: string, answer: Answer): Promise<void> {
  return page.evaluate(([c, a]) => window.__fake.answerWith(c as string, a as Answer), [
    cmd,
    answer,
  ] as const);
}

/** Waits until the page has shown the path, even if it has moved on since. */
export async function visited(page: Page, path: string, timeout = 10_000): Promise<void> {
  await page.waitForFunction((p) => window.__fake.paths.includes(p), path, { timeout });
}
