// Keeps the page tree layered: a page folder (src/pages/<name>) imports only itself and
// src/shared; src/shared imports no page. Only the app root (src/*.tsx) joins the pages.
import path from "node:path";

function area(file, srcDir) {
  const rel = path.relative(srcDir, file).split(path.sep);
  if (rel[0] === ".." || path.isAbsolute(rel[0])) return { kind: "outside" };
  if (rel[0] === "pages" && rel.length > 2) return { kind: "page", name: rel[1] };
  if (rel[0] === "shared") return { kind: "shared" };
  return { kind: "root" };
}

/** The area's error for an import of `target` from `from`, or null when it may. */
export function boundaryError(from, target) {
  if (from.kind === "page" && target.kind === "page" && from.name !== target.name)
    return `the page folder "${from.name}" imports the page folder "${target.name}": move what both use to src/shared/`;
  if (from.kind === "shared" && target.kind === "page")
    return `src/shared/ imports the page folder "${target.name}": shared pieces do not depend on a page`;
  return null;
}

export const pageBoundaries = {
  meta: { type: "problem", schema: [{ type: "string" }] },
  create(context) {
    const srcDir = path.resolve(context.cwd, context.options[0] ?? "src");
    const from = area(context.filename, srcDir);
    if (from.kind === "outside") return {};
    const check = (node) => {
      const source = node.source;
      if (!source || source.type !== "Literal" || typeof source.value !== "string") return;
      if (!source.value.startsWith(".")) return;
      const target = area(path.resolve(path.dirname(context.filename), source.value), srcDir);
      const message = boundaryError(from, target);
      if (message) context.report({ node: source, message });
    };
    return {
      ImportDeclaration: check,
      ExportNamedDeclaration: check,
      ExportAllDeclaration: check,
      ImportExpression: check,
    };
  },
};
