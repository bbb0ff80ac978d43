import { describe, expect, it } from "vitest";
import { japaneseDateTime, percent, reasonLabel, sizeText } from "./worldBackupRules";

describe("world backup texts", () => {
  it("writes the time the Japanese way, in the given zone", () => {
    const cases: Array<[number, string, string]> = [
      [Date.UTC(2027, 0, 4, 20, 35, 12), "Asia/Tokyo", "2027年1月5日 5:35"],
      [Date.UTC(2027, 0, 4, 20, 35, 12), "UTC", "2027年1月4日 20:35"],
      [Date.UTC(2026, 11, 31, 15, 0, 0), "Asia/Tokyo", "2027年1月1日 0:00"],
    ];
    for (const [ms, zone, text] of cases) expect(japaneseDateTime(ms, zone)).toBe(text);
  });

  it("names every reason", () => {
    expect(reasonLabel("update")).toBe("更新前");
    expect(reasonLabel("exit")).toBe("ゲーム終了時");
    expect(reasonLabel("manual")).toBe("手動");
    expect(reasonLabel("restore")).toBe("復元前");
  });

  it("gives sizes in the largest whole unit", () => {
    const cases: Array<[number, string]> = [
      [0, "0 B"],
      [1023, "1023 B"],
      [1536, "1.5 KB"],
      [256 * 1024 * 1024, "256.0 MB"],
      [2 * 1024 ** 3, "2.0 GB"],
    ];
    for (const [bytes, text] of cases) expect(sizeText(bytes)).toBe(text);
  });

  it("keeps progress within 0 and 100", () => {
    expect(percent(0, 0)).toBe(0);
    expect(percent(5, 10)).toBe(50);
    expect(percent(11, 10)).toBe(100);
    expect(percent(1, NaN)).toBe(0);
  });
});
