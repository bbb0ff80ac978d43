import { describe, expect, it } from "vitest";
import {
  markRead,
  modeAfterChecks,
  modeAfterFrameError,
  parseReadIds,
  unreadCount,
  visibleChat,
  worldUrl,
} from "./panelRules";

describe("notice read state", () => {
  const notices = [{ id: "a" }, { id: "b" }, { id: "c" }];
  it.each([
    [[], 3],
    [["a"], 2],
    [["a", "b", "c"], 0],
    [["x", "y"], 3],
  ])("read %j leaves %i unread", (read, n) => {
    expect(unreadCount(notices, read)).toBe(n);
  });
  it.each([
    [null, []],
    ["", []],
    ["not json", []],
    ['{"a":1}', []],
    ['["a",2,"b"]', ["a", "b"]],
  ])("parses stored %s", (text, ids) => {
    expect(parseReadIds(text)).toEqual(ids);
  });
  it("appends an id only once", () => {
    expect(markRead(["a"], "b")).toEqual(["a", "b"]);
    expect(markRead(["a", "b"], "a")).toEqual(["a", "b"]);
  });
});

describe("chat panel", () => {
  const chat = [
    { username: "Alice", message: "hello", timestamp: "2026-01-01T10:00:00Z" },
    { username: "bob", message: "Good NIGHT", timestamp: "2026-01-01T12:00:00Z" },
    { username: "Carol", message: "alice?", timestamp: "2026-01-01T11:00:00Z" },
  ];
  it("filters by message or user name ignoring case and sorts by time", () => {
    expect(visibleChat(chat, "ALICE", true).map((c) => c.username)).toEqual(["Carol", "Alice"]);
    expect(visibleChat(chat, "night", true).map((c) => c.username)).toEqual(["bob"]);
    expect(visibleChat(chat, "", false).map((c) => c.username)).toEqual(["Alice", "Carol", "bob"]);
    expect(visibleChat(chat, "", true).map((c) => c.username)).toEqual(["bob", "Carol", "Alice"]);
  });
});

describe("map mode", () => {
  it.each([
    [true, undefined, "primary", undefined],
    [false, true, "secondary", "Dynmap primary unreachable. Switched to secondary URL."],
    [
      false,
      false,
      "background_only",
      "Dynmap primary/secondary unreachable. Showing background only.",
    ],
  ])("checks primary=%s secondary=%s -> %s", (p, s, mode, log) => {
    expect(modeAfterChecks(p, s)).toEqual(log ? { mode, log } : { mode });
  });
  it.each([
    ["primary", true, "secondary", "Dynmap iframe error on primary. Switched to secondary URL."],
    [
      "primary",
      false,
      "background_only",
      "Dynmap iframe error on primary and secondary unreachable. Showing background only.",
    ],
    [
      "secondary",
      undefined,
      "background_only",
      "Dynmap iframe error on secondary. Showing background only.",
    ],
    ["background_only", undefined, "background_only", undefined],
  ] as const)("frame error in %s (secondary %s) -> %s", (from, s, mode, log) => {
    expect(modeAfterFrameError(from, s)).toEqual(log ? { mode, log } : { mode });
  });
  it("builds world addresses with their zoom", () => {
    expect(worldUrl("https://map.example/", "lobby")).toBe(
      "https://map.example/?worldname=lobby&mapname=flat&zoom=4&nopanel=true&hidechat=true",
    );
    expect(worldUrl("https://map.example/", "nether")).toContain("zoom=3");
  });
});
