import { describe, expect, test } from "vitest";
import { exitText, readGameCrash } from "./gameCrash";

describe("readGameCrash", () => {
  test("a full payload", () => {
    const crash = readGameCrash({
      code: 1,
      signal: null,
      logTail: "a\nb",
      crashReportsDir: "/g/crash-reports",
      crashReport: {
        name: "crash.txt",
        path: "/g/crash-reports/crash.txt",
        text: "---- Minecraft Crash Report ----",
      },
    });
    expect(crash).toEqual({
      code: 1,
      signal: null,
      logTail: "a\nb",
      crashReportsDir: "/g/crash-reports",
      crashReport: {
        name: "crash.txt",
        path: "/g/crash-reports/crash.txt",
        text: "---- Minecraft Crash Report ----",
      },
    });
    expect(exitText(crash!)).toBe("終了コード: 1");
  });

  test.each([[null], ["text"], [{}], [{ code: null, signal: null }], [{ code: "1" }]])(
    "no crash: %j",
    (payload) => {
      expect(readGameCrash(payload)).toBeNull();
    },
  );

  test("a signal, missing pieces left empty", () => {
    const crash = readGameCrash({ code: null, signal: 11, crashReport: { name: 3 } });
    expect(crash).toEqual({
      code: null,
      signal: 11,
      logTail: "",
      crashReportsDir: null,
      crashReport: null,
    });
    expect(exitText(crash!)).toBe("シグナル 11 で終了しました");
  });
});
