// A scripted fetch and a virtual clock for the link client's tests.
import type { LinkDeps } from "./deps";

export type Scripted = { status: number; body?: unknown; type?: string } | "network-error";

export interface FakeWeb {
  deps: Partial<LinkDeps>;
  requests: { url: string; init?: RequestInit; at: number }[];
}

export function fakeWeb(script: Scripted[] | ((n: number) => Scripted)): FakeWeb {
  let clock = 1_000_000;
  const requests: FakeWeb["requests"] = [];
  const next = (n: number) =>
    typeof script === "function" ? script(n) : script[Math.min(n, script.length - 1)];
  const fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
    const step = next(requests.length);
    requests.push({ url: String(input), init, at: clock });
    if (step === "network-error") throw new TypeError("Failed to fetch");
    const type = step.type ?? "application/json";
    const text = typeof step.body === "string" ? step.body : JSON.stringify(step.body ?? null);
    return new Response(step.status === 204 ? null : text, {
      status: step.status,
      headers: { "content-type": type },
    });
  };
  return {
    requests,
    deps: {
      fetch: fetch as typeof globalThis.fetch,
      webAppBase: "https://app.test",
      storageBase: "https://storage.test",
      now: () => clock,
      sleep: async (ms, signal) => {
        if (signal?.aborted) throw new Error("aborted");
        clock += ms;
      },
    },
  };
}
