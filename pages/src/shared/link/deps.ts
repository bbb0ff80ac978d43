// What the link client needs from the outside world; tests pass their own.
import { endpoints } from "../bridge/bridge";

export interface LinkDeps {
  fetch: typeof fetch;
  /** The web application's base address, no trailing slash. */
  webAppBase: string;
  /** The distribution storage's base address (avatars live there). */
  storageBase: string;
  now(): number;
  sleep(ms: number, signal?: AbortSignal): Promise<void>;
}

/** Waits ms; rejects with "aborted" at once when the signal fires. */
export function abortableSleep(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(new Error("aborted"));
    const onAbort = () => {
      clearTimeout(timer);
      reject(new Error("aborted"));
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}

export function defaultDeps(): LinkDeps {
  return {
    fetch: (input, init) => fetch(input, init),
    webAppBase: endpoints.webApp,
    storageBase: endpoints.storage,
    now: () => Date.now(),
    sleep: abortableSleep,
  };
}

export function withDefaults(deps?: Partial<LinkDeps>): LinkDeps {
  const given = Object.fromEntries(Object.entries(deps ?? {}).filter(([, v]) => v !== undefined));
  return { ...defaultDeps(), ...given };
}
