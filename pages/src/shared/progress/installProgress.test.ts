import { describe, expect, it } from "vitest";
import {
  installProgressPercent,
  installProgressText,
  parseInstallProgress,
} from "./installProgress";

const MiB = 1024 * 1024;

describe("install progress", () => {
  it.each([
    [
      { stage: "download", done: 5 * MiB, total: 120 * MiB },
      "ダウンロード中... 5.0 MB / 120.0 MB",
      (5 / 120) * 100,
    ],
    [{ stage: "download", done: 1.25 * MiB, total: 0 }, "ダウンロード中... 1.3 MB", null],
    [
      { stage: "reconnecting", done: 5 * MiB, total: 120 * MiB, attempt: 2, attempts: 4 },
      "再接続中... 5.0 MB / 120.0 MB",
      (5 / 120) * 100,
    ],
    [{ stage: "verify", done: 3, total: 10 }, "ファイルを検証中... 3 / 10", 30],
    [{ stage: "unpack", done: 10, total: 10 }, "ファイルを展開中... 10 / 10", 100],
    [{ stage: "java", done: 0, total: 0 }, "Javaを準備中...", null],
    [{ stage: "loader" }, "MODローダーを準備中...", null],
  ])("%j reads %s", (payload, text, percent) => {
    const p = parseInstallProgress(payload)!;
    expect(installProgressText(p)).toBe(text);
    const got = installProgressPercent(p);
    if (percent === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(percent);
  });

  it.each([
    [null],
    ["download"],
    [{ stage: "upload", done: 1, total: 2 }],
    [{ done: 1 }],
    [[1, 2]],
  ])("refuses %j", (payload) => expect(parseInstallProgress(payload)).toBeNull());

  it("treats bad counts as zero and caps the percentage", () => {
    const p = parseInstallProgress({ stage: "download", done: -5, total: "x" })!;
    expect(p).toEqual({ stage: "download", done: 0, total: 0 });
    expect(installProgressPercent({ stage: "unpack", done: 12, total: 10 })).toBe(100);
  });
});
