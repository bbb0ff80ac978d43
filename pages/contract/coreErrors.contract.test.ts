// The pages' error table against the core's texts: every pattern of the table names a
// text listed in core/support/errors/page_errors.hpp, every constant there is written by
// the core, and no other string literal of the core holds what a reaction looks for.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { CORE_ERROR_TABLE, coreErrorKind } from "../src/shared/core-errors/coreErrors";

const root = fileURLToPath(new URL("../../", import.meta.url));
const headerFile = "core/support/errors/page_errors.hpp";

function sources(top: string): string[] {
  return readdirSync(path.join(root, top), { recursive: true, encoding: "utf8" })
    .filter((f) => /\.(cpp|hpp)$/.test(f))
    .map((f) => path.posix.join(top, f.split(path.sep).join("/")));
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

const unescape = (s: string) => s.replace(/\\(.)/g, "$1");

/** The header's texts and the names of its constants. */
function readHeader(text: string): { texts: string[]; constants: string[] } {
  return {
    texts: stringLiterals(text).map(unescape),
    constants: [...text.matchAll(/inline constexpr char (k\w+)\[\]/g)].map((m) => m[1]),
  };
}

const header = readHeader(readFileSync(path.join(root, headerFile), "utf8"));
const coreFiles = [...sources("core"), ...sources("sidecar")].filter((f) => f !== headerFile);
const coreText = coreFiles.map((f) => readFileSync(path.join(root, f), "utf8")).join("\n");
const literals = sources("core")
  .filter((f) => f !== headerFile)
  .flatMap((file) =>
    stringLiterals(readFileSync(path.join(root, file), "utf8")).map((text) => ({ file, text })),
  );

describe("the error table and the core's texts", () => {
  it("reads the header", () => {
    expect(header.texts).toContain("Not logged in");
    expect(header.constants).toContain("kNotLoggedIn");
  });

  it("every pattern of the table matches a text the core writes", () => {
    const unmatched = CORE_ERROR_TABLE.flatMap((row) =>
      row.patterns
        .filter((p) => !header.texts.some((t) => p.test(t)))
        .map((p) => `${row.family}: ${p}`),
    );
    expect(unmatched).toEqual([]);
  });

  it("each reaction's texts read as that reaction", () => {
    for (const row of CORE_ERROR_TABLE.filter((r) => r.reaction))
      for (const text of header.texts.filter((t) => row.patterns.some((p) => p.test(t))))
        expect(coreErrorKind(text), text).toBe(row.reaction);
  });

  it("the core writes every constant of the header", () => {
    const unused = header.constants.filter(
      (name) => name !== "kWrittenTexts" && !new RegExp(`\\b${name}\\b`).test(coreText),
    );
    expect(unused).toEqual([]);
  });

  it("no other core text holds what a reaction looks for", () => {
    const strays = literals.filter((l) =>
      CORE_ERROR_TABLE.some((row) => row.reaction && row.patterns.some((p) => p.test(l.text))),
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

  it("reads a header's constants", () => {
    expect(readHeader('inline constexpr char kA[] = "a \\"b\\"";\n// "no"\n    "c",\n')).toEqual({
      texts: ['a "b"', "c"],
      constants: ["kA"],
    });
  });
});
