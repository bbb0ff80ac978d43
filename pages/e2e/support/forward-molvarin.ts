// window.molvarin backed by a real headless launcher: every invoke goes to its
// standard input, every event it prints reaches the page's listeners.
import type { Page } from "playwright-core";
import type { HeadlessLauncher } from "./demo";

function install(endpoints: Record<string, string>) {
  const listeners: Record<string, Set<(e: unknown) => void>> = {};
  const w = window as unknown as Record<string, unknown>;
  // Events that reached at least one of the page's listeners, for the tests to read.
  const delivered: { event: string; payload: unknown }[] = [];
  w.__delivered = delivered;
  w.__deliver = (event: string, payload: unknown) => {
    const hs = [...(listeners[event] ?? [])];
    if (hs.length > 0) delivered.push({ event, payload });
    for (const h of hs) h({ event, payload });
  };
  w.molvarin = {
    async invoke(cmd: string, args?: Record<string, unknown>) {
      const forward = w.__forwardInvoke as (
        cmd: string,
        args: string,
      ) => Promise<{ ok: boolean; value?: unknown; error?: string }>;
      const answer = await forward(cmd, JSON.stringify(args ?? {}));
      if (!answer.ok) throw answer.error;
      return answer.value;
    },
    listen(event: string, handler: (e: unknown) => void) {
      (listeners[event] ??= new Set()).add(handler);
      return Promise.resolve(() => listeners[event].delete(handler));
    },
    openExternal() {},
    endpoints,
  };
}

export async function forwardToLauncher(
  page: Page,
  launcher: HeadlessLauncher,
  endpoints: Record<string, string>,
) {
  await page.exposeFunction("__forwardInvoke", (cmd: string, args: string) =>
    launcher.invoke(cmd, JSON.parse(args)),
  );
  launcher.onEvent((event, payload) => {
    page
      .evaluate(
        ([e, p]) =>
          (window as unknown as { __deliver(e: unknown, p: unknown): void }).__deliver(e, p),
        [event, payload],
      )
      .catch(() => {});
  });
  await page.addInitScript({ content: "window.__name = (f) => f;" });
  await page.addInitScript({ content: `(${install.toString()})(${JSON.stringify(endpoints)});` });
}
