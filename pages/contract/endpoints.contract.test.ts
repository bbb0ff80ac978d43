// The endpoint list of the core (core/support/endpoints/endpoint_list.hpp) against its
// copies that must stay written out: the pages' keys and defaults, the window's hand-over
// and the variables the demo community sets for the demo run.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { endpointListFile, parseEndpointList, readEndpointList } from "../endpoint-list";
import { startDemoCommunity } from "../e2e/support/demo";
import { defaultEndpoints, ENDPOINT_KEYS } from "../src/shared/bridge/endpoints";

const rows = readEndpointList();
const root = fileURLToPath(new URL("../../", import.meta.url));

/** The C++ sources of the core, the sidecar and the window. */
function sources(dir: string): string[] {
  return ["core", "sidecar", "shell"].flatMap((top) =>
    readdirSync(path.join(dir, top), { recursive: true, encoding: "utf8" })
      .filter((f) => /\.(cpp|hpp)$/.test(f))
      .map((f) => readFileSync(path.join(dir, top, f), "utf8")),
  );
}
const pageRows = rows.filter((row) => row.pageKey);

// The demo resolves no SRV record (its game server is an address), so it leaves the
// name servers alone.
const NOT_SET_BY_THE_DEMO = ["DNS_SERVERS"];

describe("the endpoint list and its copies", () => {
  it("names each variable once", () => {
    const names = rows.map((row) => row.name);
    expect(new Set(names).size).toBe(names.length);
    expect(names).toContain("STORAGE_URL");
  });

  it("the pages have exactly the list's page keys, with its defaults", () => {
    expect([...ENDPOINT_KEYS].sort()).toEqual(pageRows.map((row) => row.pageKey).sort());
    for (const row of pageRows)
      expect(defaultEndpoints[row.pageKey as keyof typeof defaultEndpoints], row.name).toBe(
        process.env[`MOLVARIN_PAGES_${row.name}`] || row.fallback,
      );
  });

  it("the core or the sidecar reads every row the pages do not get", () => {
    // A row nothing reads is a setting that does nothing.
    const used = sources(root).join("\n");
    const listText = readFileSync(endpointListFile, "utf8");
    for (const row of rows.filter((r) => !r.pageKey)) {
      const enumerator = listText.match(
        new RegExp(`^MOLVARIN_ENDPOINT\\((\\w+), ${row.name},`, "m"),
      )![1];
      expect(used, row.name).toContain(`Endpoint::${enumerator}`);
    }
  });

  it("the demo community sets every variable of the list", async () => {
    const demo = await startDemoCommunity();
    try {
      const set = Object.keys(demo.env).map((k) => k.replace(/^MOLVARIN_/, ""));
      expect(set.sort()).toEqual(
        rows
          .map((row) => row.name)
          .filter((name) => !NOT_SET_BY_THE_DEMO.includes(name))
          .sort(),
      );
    } finally {
      await demo.stop();
    }
  }, 90_000);

  it("the README names every variable", () => {
    const readme = readFileSync(path.join(root, "README.md"), "utf8");
    for (const row of rows) expect(readme, row.name).toContain(`\`MOLVARIN_${row.name}\``);
  });

  it("refuses a row in another form", () => {
    expect(parseEndpointList('MOLVARIN_ENDPOINT(A, A_URL, "x", "about", "a")\n')).toEqual([
      { name: "A_URL", fallback: "x", about: "about", pageKey: "a" },
    ]);
    expect(() => parseEndpointList("MOLVARIN_ENDPOINT(A, A_URL, x, about, a)\n")).toThrow();
  });
});
