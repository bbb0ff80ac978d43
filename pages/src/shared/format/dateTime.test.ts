import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { formatDateTime, formatTimeOfDay } from "./dateTime";

describe("Japanese dates and times", () => {
  const tz = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = "Asia/Tokyo";
  });
  afterAll(() => {
    process.env.TZ = tz;
  });

  test.each([
    ["2026-12-15T02:36:13+09:00", "2026/12/15 02:36"],
    ["2026-12-14T17:36:13Z", "2026/12/15 02:36"],
    ["2026-01-05T09:05:00+09:00", "2026/01/05 09:05"],
    ["2025-03-01", "2025/03/01"],
    ["2025-12-31", "2025/12/31"],
    ["まもなく", "まもなく"],
  ])("date %s", (input, want) => {
    expect(formatDateTime(input)).toBe(want);
  });

  test.each([
    ["2026-12-15T22:33:12+09:00", "22:33"],
    ["2026-12-15T00:07:00+09:00", "00:07"],
    ["not a time", "not a time"],
  ])("time %s", (input, want) => {
    expect(formatTimeOfDay(input)).toBe(want);
  });
});
