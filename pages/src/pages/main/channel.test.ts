import { describe, expect, it } from "vitest";
import { chatSource, settleChannel } from "./channel";

describe("channel settling", () => {
  it.each([
    [undefined, false, false, "stable", true],
    [null, true, true, "stable", true],
    ["stable", true, true, "stable", false],
    ["beta", true, false, "beta", false],
    ["beta", false, false, "stable", true],
    ["BETA", true, false, "beta", true],
    ["event", false, true, "event", false],
    ["event", true, false, "stable", true],
    ["Event", false, true, "event", true],
    ["nightly", true, true, "stable", true],
  ])(
    "stored %s linked=%s event=%s -> %s (changed %s)",
    (stored, linked, event, channel, changed) => {
      expect(settleChannel(stored, linked, event)).toEqual({ channel, changed });
    },
  );

  it("maps channels to chat sources", () => {
    expect([chatSource("stable"), chatSource("beta"), chatSource("event")]).toEqual([
      "main",
      "test",
      "event",
    ]);
  });
});
