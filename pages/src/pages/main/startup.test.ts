import { describe, expect, it, vi } from "vitest";

vi.mock("../../shared/api/api", () => ({}));
vi.mock("./linkSync", () => ({}));

import { needsSetup, startChannel, type EventRead } from "./startup";

const on: EventRead = {
  ok: true,
  state: { enabled: true, title: "", description: "", reason: "", start_at: null, end_at: null },
};
const off: EventRead = { ok: true, state: { ...on.state, enabled: false } };
const failed: EventRead = { ok: false };

describe("the first-run wizard", () => {
  it.each([
    ["settings with an install folder", { kind: "read", config: { install_path: "/g" } }, false],
    ["settings without one", { kind: "read", config: { modpack_channel: "stable" } }, true],
    ["a blank install folder", { kind: "read", config: { install_path: "  " } }, true],
    ["settings that could not be read", { kind: "unreadable", error: "no answer" }, false],
  ] as const)("%s: %s", (_name, read, wizard) => {
    expect(needsSetup(read)).toBe(wizard);
  });
});

describe("the channel to start on", () => {
  it.each([
    ["event, the event state unknown", "event", false, failed, "event", false],
    ["beta linked, the event state unknown", "beta", true, failed, "beta", false],
    ["beta unlinked, the event state unknown", "beta", false, failed, "stable", false],
    ["event while an event runs", "event", false, on, "event", false],
    ["event after the event", "event", false, off, "stable", true],
    ["beta unlinked", "beta", false, off, "stable", true],
  ] as const)("%s", (_name, stored, linked, event, channel, changed) => {
    expect(startChannel(stored, linked, event)).toEqual({ channel, changed });
  });
});
