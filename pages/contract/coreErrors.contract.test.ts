// The error table against the core's sources: every string literal of core/ either stands
// in the table for its row or contains none of the table's substrings.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { CORE_ERROR_TABLE, coreErrorKind } from "../src/shared/core-errors/coreErrors";

const coreDir = fileURLToPath(new URL("../../core/", import.meta.url));

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const file = path.join(dir, e.name);
    if (e.isDirectory()) return sources(file);
    return /\.(cpp|hpp)$/.test(e.name) ? [file] : [];
  });
}

/** The ordinary string literals of a C++ source, comment lines and includes left out. */
function stringLiterals(text: string): string[] {
  const out: string[] = [];
  for (const line of text.split("\n")) {
    const code = line.trim();
    if (code.startsWith("//") || code.startsWith("#include")) continue;
    for (const m of code.matchAll(/(?<![A-Za-z0-9_'])"((?:[^"\\\n]|\\.)*)"/g)) out.push(m[1]);
  }
  return out;
}

const literals = sources(coreDir).flatMap((file) =>
  stringLiterals(readFileSync(file, "utf8")).map((text) => ({
    file: path.relative(coreDir, file),
    text,
  })),
);

describe("the error table and the core's texts", () => {
  it("reads the core's sources", () => {
    expect(literals.map((l) => l.text)).toContain("Not logged in");
  });

  it("finds each row's own texts in the core", () => {
    for (const row of CORE_ERROR_TABLE)
      for (const text of row.coreTexts) {
        expect(
          literals.map((l) => l.text),
          row.kind,
        ).toContain(text);
        expect(coreErrorKind(text), text).toBe(row.kind);
      }
  });

  it("no other core text holds a row's substring", () => {
    const own = new Set(CORE_ERROR_TABLE.flatMap((row) => row.coreTexts));
    const strays = literals.filter(
      (l) => !own.has(l.text) && CORE_ERROR_TABLE.some((row) => l.text.includes(row.substring)),
    );
    expect(strays).toEqual([]);
  });
});

describe("reading C++ string literals", () => {
  it.each([
    ['return err("Not logged in");', ["Not logged in"]],
    ['err("A \\"quoted\\" name: " + x + " more")', ['A \\"quoted\\" name: ', " more"]],
    ['// err("commented out")', []],
    ['#include "game/launch.hpp"', []],
    ['char c = \'"\'; f("x");', ["x"]],
  ])("%s", (line, expected) => {
    expect(stringLiterals(line)).toEqual(expected);
  });
});
