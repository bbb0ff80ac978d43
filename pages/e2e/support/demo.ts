// The real programs for whole-system page tests: the demo community (build/fake-community)
// and the launcher's headless host (build/molvarin-launcher --headless).
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

export const buildDir =
  process.env.MOLVARIN_BUILD_DIR ?? fileURLToPath(new URL("../../../build/", import.meta.url));

export function builtProgram(name: string): string {
  const file = path.join(buildDir, name);
  if (!existsSync(file)) throw new Error(`${file} is missing: build it first (scripts/build)`);
  return file;
}

export interface DemoCommunity {
  env: Record<string, string>;
  stop(): Promise<void>;
}

function stopChild(child: ChildProcessWithoutNullStreams): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    child.once("exit", () => resolve());
    child.stdin.end();
    child.kill("SIGTERM");
  });
}

/** Starts the demo community and waits for its ready line with the MOLVARIN_* addresses. */
export async function startDemoCommunity(): Promise<DemoCommunity> {
  const child = spawn(builtProgram("fake-community"), ["--until-stdin-closes", "--quiet"], {
    stdio: "pipe",
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const lines = createInterface({ input: child.stdout });
  const ready = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`fake-community did not get ready: ${stderr}`)),
      60_000,
    );
    lines.once("line", (line) => {
      clearTimeout(timer);
      resolve(line);
    });
    child.once("exit", (code) => reject(new Error(`fake-community exited (${code}): ${stderr}`)));
  });
  if (!ready.startsWith("fake-community ready "))
    throw new Error(`unexpected ready line: ${ready}`);
  const env: Record<string, string> = {};
  for (const word of ready.split(" ")) {
    const eq = word.indexOf("=");
    if (word.startsWith("MOLVARIN_") && eq > 0) env[word.slice(0, eq)] = word.slice(eq + 1);
  }
  return { env, stop: () => stopChild(child) };
}

export interface HeadlessLauncher {
  appData: string;
  invoke(
    cmd: string,
    args?: Record<string, unknown>,
  ): Promise<{ ok: true; value: unknown } | { ok: false; error: string }>;
  onEvent(handler: (event: string, payload: unknown) => void): void;
  stop(): Promise<void>;
}

/** The launcher's JSON-lines host with a fresh data folder. */
export function startHeadlessLauncher(env: Record<string, string>): HeadlessLauncher {
  const appData = mkdtempSync(path.join(tmpdir(), "molvarin-pages-appdata-"));
  const child = spawn(builtProgram("molvarin-launcher"), ["--headless"], {
    stdio: "pipe",
    env: { ...process.env, ...env, APPDATA: appData },
  });
  child.stderr.resume();
  const waiting = new Map<
    number,
    (answer: { ok: boolean; value?: unknown; error?: string }) => void
  >();
  const handlers: ((event: string, payload: unknown) => void)[] = [];
  let nextId = 1;
  createInterface({ input: child.stdout }).on("line", (line) => {
    let msg: {
      id?: number;
      ok?: boolean;
      value?: unknown;
      error?: string;
      event?: string;
      payload?: unknown;
    };
    try {
      msg = JSON.parse(line);
    } catch {
      return;
    }
    if (typeof msg.id === "number") {
      waiting.get(msg.id)?.(
        msg.ok ? { ok: true, value: msg.value } : { ok: false, error: String(msg.error) },
      );
      waiting.delete(msg.id);
    } else if (typeof msg.event === "string") {
      for (const h of handlers) h(msg.event, msg.payload);
    }
  });
  return {
    appData,
    invoke(cmd, args = {}) {
      const id = nextId++;
      return new Promise((resolve) => {
        waiting.set(id, resolve as never);
        child.stdin.write(JSON.stringify({ id, cmd, args }) + "\n");
      });
    },
    onEvent: (h) => handlers.push(h),
    async stop() {
      await stopChild(child);
      rmSync(appData, { recursive: true, force: true });
    },
  };
}
