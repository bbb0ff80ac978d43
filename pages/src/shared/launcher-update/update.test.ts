import { afterEach, describe, expect, it, vi } from "vitest";
import { fetchAppVersion, isUpdateAvailable, updateInfoFromManifest } from "./manifest";
import { compareVersions } from "./version";

afterEach(() => vi.restoreAllMocks());

describe("compareVersions", () => {
  it.each([
    ["1.0.12", "1.0.12", 0],
    ["1.0.13", "1.0.12", 1],
    ["1.0.12", "1.0.9", 1],
    ["1.0.9", "1.0.12", -1],
    ["2", "1.9.9", 1],
    ["1.1", "1.1.0", 0],
    ["1.1.0.1", "1.1", 1],
    ["1.0.12-beta", "1.0.12", 0],
    ["1.x.3", "1.0.3", 0],
    ["v2", "1", -1],
    ["", "0.0", 0],
    ["10.0", "9.99", 1],
  ])("%s vs %s gives %i", (a, b, r) => expect(compareVersions(a, b)).toBe(r));
});

const manifest = {
  version: " 1.0.13 ",
  notes: "Fixes",
  pub_date: "2025-05-01T00:00:00Z",
  platforms: {
    "windows-x86_64": { url: "https://s.test/setup.exe", signature: "d2lu" },
    "linux-x86_64": { url: "https://s.test/setup.AppImage", signature: "bGludXg=" },
  },
};

function fakeFetch(status: number, body: unknown) {
  const calls: { url: string; init?: RequestInit }[] = [];
  const fn = (async (url: RequestInfo | URL, init?: RequestInit) => {
    calls.push({ url: String(url), init });
    return new Response(typeof body === "string" ? body : JSON.stringify(body), {
      status,
      statusText: "X",
    });
  }) as typeof fetch;
  return { fn, calls };
}

describe("fetchAppVersion", () => {
  it("reads this platform's entry from the storage's update manifest", async () => {
    const f = fakeFetch(200, manifest);
    const info = await fetchAppVersion(f.fn, "http://127.0.0.1:1234", "linux-x86_64");
    expect(f.calls[0].url).toBe(
      "http://127.0.0.1:1234/modpacks/molvarin-launcher/launcher/latest.json",
    );
    expect(f.calls[0].init?.cache).toBe("no-store");
    // A storage that never answers must not hold the check for ever.
    expect(f.calls[0].init?.signal).toBeInstanceOf(AbortSignal);
    expect(info).toEqual({
      latest_version: "1.0.13",
      mandatory: false,
      release_channel: "stable",
      release_date: "2025-05-01T00:00:00Z",
      download: { url: "https://s.test/setup.AppImage", size_bytes: 0, signature: "bGludXg=" },
      release_notes: { summary: "Fixes", url: "" },
    });
    expect(isUpdateAvailable(info)).toBe(true);
  });

  it.each([
    ["a failed fetch", 404, manifest, "[fetchAppVersion] latest.json fetch failed"],
    ["a body that is not JSON", 200, "<html>", "[fetchAppVersion] unexpected error"],
    [
      "no entry for this platform",
      200,
      { version: "2.0.0", platforms: { "windows-x86_64": { url: "u" } } },
      "[fetchAppVersion] linux-x86_64 entry missing in latest.json",
    ],
    [
      "an entry without url",
      200,
      { version: "2.0.0", platforms: { "linux-x86_64": { signature: "s" } } },
      "[fetchAppVersion] linux-x86_64 entry missing in latest.json",
    ],
    [
      "an empty version",
      200,
      { version: "  ", platforms: { "linux-x86_64": { url: "u" } } },
      "[fetchAppVersion] latest_version empty in latest.json",
    ],
  ])("gives null for %s", async (_name, status, body, message) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(
      await fetchAppVersion(fakeFetch(status, body).fn, "http://s.test", "linux-x86_64"),
    ).toBeNull();
    expect(warn.mock.calls[0][0]).toBe(message);
  });

  it("gives null when the request itself fails", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const failing = (async () => {
      throw new TypeError("Failed to fetch");
    }) as typeof fetch;
    expect(await fetchAppVersion(failing, "http://s.test", "linux-x86_64")).toBeNull();
  });

  it("a machine no launcher build runs on is offered nothing", () => {
    const manifest = { version: "9.9.9", platforms: { "linux-x86_64": { url: "u" } } };
    expect(updateInfoFromManifest(manifest, null)).toBeNull();
    expect(updateInfoFromManifest(manifest, "linux-x86_64")?.latest_version).toBe("9.9.9");
  });

  it("the same version is no update; missing members become empty texts", () => {
    const info = updateInfoFromManifest(
      {
        version: "1.0.12",
        platforms: { "linux-x86_64": { url: "u" } },
      },
      "linux-x86_64",
    );
    expect(info?.download.signature).toBe("");
    expect(info?.release_notes.summary).toBe("");
    expect(isUpdateAvailable(info)).toBe(false);
    expect(isUpdateAvailable(null)).toBe(false);
  });
});
