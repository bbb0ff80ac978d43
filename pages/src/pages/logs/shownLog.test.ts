import { describe, expect, it } from "vitest";
import { LINE_CHARS, shownTail, shownWhole, TAIL_BYTES, TAIL_CHARS } from "./shownLog";

describe("shownLog", () => {
  it.each([
    ["a short log stays as it is", "a\nb\n", { text: "a\nb\n", earlierHidden: false, cutLines: 0 }],
    [
      "a line at the bound stays whole",
      "x".repeat(LINE_CHARS),
      { text: "x".repeat(LINE_CHARS), earlierHidden: false, cutLines: 0 },
    ],
    [
      "a longer line is cut and says by how much",
      `start\n${"y".repeat(LINE_CHARS + 5)}\nend`,
      {
        text: `start\n${"y".repeat(LINE_CHARS)} …（5文字省略）\nend`,
        earlierHidden: false,
        cutLines: 1,
      },
    ],
  ])("%s", (_, text, want) => {
    expect(shownTail(text)).toEqual(want);
    expect(shownWhole(text)).toEqual(want);
  });

  it("a cut never splits a character made of two code units", () => {
    const line = `${"z".repeat(LINE_CHARS - 1)}😀tail`;
    expect(shownWhole(line).text).toBe(`${"z".repeat(LINE_CHARS - 1)} …（6文字省略）`);
  });

  it("a full tail hides its first, partial line and says the start is not shown", () => {
    const tail = `rest of a line\n${"l".repeat(TAIL_BYTES)}`;
    const shown = shownTail(tail);
    expect(shown.earlierHidden).toBe(true);
    expect(shown.text.startsWith("rest")).toBe(false);
  });

  it("one 10 MB line shows as its start only", () => {
    const huge = "q".repeat(10 * 1024 * 1024);
    for (const shown of [
      shownWhole(`${huge}\nlast line\n`),
      shownTail(`q${"q".repeat(TAIL_BYTES)}\nlast line\n`),
    ]) {
      expect(shown.text.length).toBeLessThan(LINE_CHARS + 100);
      expect(shown.text.endsWith("last line\n")).toBe(true);
    }
    expect(shownWhole(huge).text.length).toBeLessThanOrEqual(TAIL_CHARS);
  });
});
