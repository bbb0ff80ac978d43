// The pages' union of sidecar messages against the core's protocol: the program
// contract-shapes prints every message the sidecar writes, with its members, and
// SidecarMessage in messages.ts must name exactly those.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";
import { builtProgram } from "../e2e/support/demo";

interface Member {
  name: string;
  kind: string;
  optional: boolean;
  members: Member[];
}
interface Shape {
  type: string;
  cmd: string | null;
  members: Member[];
}

const messagesFile = fileURLToPath(new URL("../src/shared/sidecar/messages.ts", import.meta.url));

/** The kind of a member's type as the core names it; object types list their members when written out. */
function memberOf(p: ts.PropertySignature, source: ts.SourceFile): Member {
  const name = p.name.getText(source);
  const t = p.type!;
  let kind: string;
  let members: Member[] = [];
  if (t.kind === ts.SyntaxKind.StringKeyword) kind = "string";
  else if (t.kind === ts.SyntaxKind.NumberKeyword) kind = "number";
  else if (t.kind === ts.SyntaxKind.BooleanKeyword) kind = "boolean";
  else if (ts.isTypeLiteralNode(t)) {
    kind = "object";
    members = t.members.filter(ts.isPropertySignature).map((m) => memberOf(m, source));
  } else if (ts.isTypeReferenceNode(t)) kind = "object";
  else kind = t.getText(source);
  return { name, kind, optional: p.questionToken !== undefined, members };
}

/** The union members of `SidecarMessage`, each as a shape (its literal type and cmd taken out). */
export function pageShapes(text: string): Shape[] {
  const source = ts.createSourceFile("messages.ts", text, ts.ScriptTarget.Latest, true);
  const alias = source.statements
    .filter(ts.isTypeAliasDeclaration)
    .find((s) => s.name.text === "SidecarMessage");
  if (!alias || !ts.isUnionTypeNode(alias.type)) throw new Error("no SidecarMessage union");
  return alias.type.types.map((node) => {
    if (!ts.isTypeLiteralNode(node)) throw new Error(`not an object type: ${node.getText(source)}`);
    const props = node.members
      .filter(ts.isPropertySignature)
      .map((p) => ({ p, m: memberOf(p, source) }));
    const literal = (key: string) => {
      const t = props.find((x) => x.m.name === key)?.p.type;
      return t && ts.isLiteralTypeNode(t) && ts.isStringLiteral(t.literal) ? t.literal.text : null;
    };
    return {
      type: literal("type") ?? "",
      cmd: literal("cmd"),
      members: props.map((x) => x.m).filter((m) => m.name !== "type" && m.name !== "cmd"),
    };
  });
}

const byKey = (s: Shape) => `${s.type} ${s.cmd ?? ""}`;
const sorted = (shapes: Shape[]) =>
  [...shapes]
    .map((s) => ({ ...s, members: [...s.members].sort((a, b) => a.name.localeCompare(b.name)) }))
    .sort((a, b) => byKey(a).localeCompare(byKey(b)));

describe("sidecar messages: pages and core", () => {
  it("SidecarMessage names the core's messages with their members", () => {
    const core = JSON.parse(execFileSync(builtProgram("contract-shapes"), { encoding: "utf8" }))
      .sidecarMessages as Shape[];
    expect(core.map((s) => s.type)).toContain("game_pid");
    expect(sorted(pageShapes(readFileSync(messagesFile, "utf8")))).toEqual(sorted(core));
  });

  it("reads a union as shapes", () => {
    const text = `export type SidecarMessage =
      | { type: "success"; cmd: "status"; data: { running: boolean } }
      | { type: "game_exited"; code: number | null; signal?: number };`;
    expect(pageShapes(text)).toEqual([
      {
        type: "success",
        cmd: "status",
        members: [
          {
            name: "data",
            kind: "object",
            optional: false,
            members: [{ name: "running", kind: "boolean", optional: false, members: [] }],
          },
        ],
      },
      {
        type: "game_exited",
        cmd: null,
        members: [
          { name: "code", kind: "number | null", optional: false, members: [] },
          { name: "signal", kind: "number", optional: true, members: [] },
        ],
      },
    ]);
  });
});
