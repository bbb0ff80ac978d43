import { describe, expect, it } from "vitest";
import { coreErrorKind, errorText } from "./coreErrors";

describe("core error reading", () => {
  it.each([
    ["Not logged in", "notLoggedIn"],
    ["Game is already running (PID Locked)", "gameRunning"],
    // The install lock is an ordinary failure, not a running game.
    ["A modpack installation is in progress for /home/p/.molvarin/main", null],
    ["Install path not set", null],
    ["", null],
  ])("%j reads as %s", (text, kind) => {
    expect(coreErrorKind(text)).toBe(kind);
  });

  it.each([
    ["plain", "plain"],
    [new Error("boom"), "boom"],
    [42, "42"],
  ])("the text of %j is %j", (e, text) => {
    expect(errorText(e)).toBe(text);
  });
});
