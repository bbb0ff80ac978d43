// The settings record against the real core: get_config on a fresh data folder names
// every member the core knows, and the pages' type must name the same ones.
import { execFile } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { afterAll, describe, expect, it } from "vitest";
import { builtProgram } from "../e2e/support/demo";
import { CORE_CONFIG_MEMBERS, parseConfig } from "../src/shared/config/config";

const appData = mkdtempSync(path.join(tmpdir(), "molvarin-contract-"));
afterAll(() => rmSync(appData, { recursive: true, force: true }));

async function coreGetConfig(): Promise<unknown> {
  const { stdout } = await promisify(execFile)(
    builtProgram("molvarin-launcher"),
    ["invoke", "get_config"],
    { env: { ...process.env, APPDATA: appData, HOME: appData }, timeout: 60_000 },
  );
  return JSON.parse(stdout);
}

describe("settings contract with the core", () => {
  it("get_config on a fresh data folder has exactly the members of CoreConfig", async () => {
    const reply = await coreGetConfig();
    expect(typeof reply).toBe("string");
    const config = parseConfig(reply as string);
    expect(Object.keys(config).sort()).toEqual([...CORE_CONFIG_MEMBERS].sort());
  }, 90_000);
});
