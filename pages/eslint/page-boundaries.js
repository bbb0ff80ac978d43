// Keeps the page tree layered: a page folder (src/pages/<name>) imports only itself and
// src/shared; src/shared imports no page. Only the app root (src/*.tsx) joins the pages.
// Inside src/shared the folders are layers (SHARED_LAYERS, lowest first): a folder imports
// its own layer and the ones below, never one above, and a file in no listed folder is
// an error, so a new folder takes its place in the table first.
import path from "node:path";

export const SHARED_LAYERS = [
  // Plain rules on texts and values.
  ["core-errors", "format", "platform", "timing"],
  // window.molvarin: commands, events, the addresses.
  ["bridge"],
  // One function per command.
  ["api"],
  // The settings record.
  ["config"],
  // The web-app link client.
  ["link"],
  // Components and the page-side flows built on them.
  [
    "clipboard",
    "crash",
    "dialog",
    "errors",
    "frame",
    "icons",
    "install",
    "launcher-update",
    "notice",
    "pictures",
    "progress",
    "sidecar",
    "waiting",
  ],
];
// Files of src/shared outside the folders: type declarations only.
const SHARED_ROOT_FILES = ["globals.d.ts"];

export function sharedLayer(folder) {
  const i = SHARED_LAYERS.findIndex((layer) => layer.includes(folder));
  return i < 0 ? null : i;
}

function area(file, srcDir, imported = false) {
  const rel = path.relative(srcDir, file).split(path.sep);
  if (rel[0] === ".." || path.isAbsolute(rel[0])) return { kind: "outside" };
  if (rel[0] === "pages" && rel.length > 2) return { kind: "page", name: rel[1] };
  if (rel[0] === "shared") {
    // An import of src/shared/<name> names a folder's index.
    if (rel.length === 2 && !imported) return { kind: "shared", folder: null, file: rel[1] };
    return { kind: "shared", folder: rel[1] };
  }
  return { kind: "root" };
}

/** The error for a file that has no place in the table, or null. */
export function placeError(from) {
  if (from.kind !== "shared") return null;
  if (from.folder === null)
    return SHARED_ROOT_FILES.includes(from.file)
      ? null
      : `src/shared/${from.file} lies in no folder: put it in a folder of SHARED_LAYERS (eslint/page-boundaries.js)`;
  if (sharedLayer(from.folder) === null)
    return `src/shared/${from.folder}/ is in no layer: add it to SHARED_LAYERS (eslint/page-boundaries.js)`;
  return null;
}

/** The area's error for an import of `target` from `from`, or null when it may. */
export function boundaryError(from, target) {
  if (from.kind === "page" && target.kind === "page" && from.name !== target.name)
    return `the page folder "${from.name}" imports the page folder "${target.name}": move what both use to src/shared/`;
  if (from.kind === "shared" && target.kind === "page")
    return `src/shared/ imports the page folder "${target.name}": shared pieces do not depend on a page`;
  if (from.kind === "shared" && target.kind === "shared" && from.folder && target.folder) {
    const a = sharedLayer(from.folder);
    const b = sharedLayer(target.folder);
    if (b === null)
      return `src/shared/${target.folder}/ is in no layer: add it to SHARED_LAYERS (eslint/page-boundaries.js)`;
    if (a !== null && b > a)
      return `src/shared/${from.folder}/ imports src/shared/${target.folder}/, a layer above it`;
  }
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
      const target = area(path.resolve(path.dirname(context.filename), source.value), srcDir, true);
      const message = boundaryError(from, target);
      if (message) context.report({ node: source, message });
    };
    return {
      Program(node) {
        const message = placeError(from);
        if (message) context.report({ node, message });
      },
      ImportDeclaration: check,
      ExportNamedDeclaration: check,
      ExportAllDeclaration: check,
      ImportExpression: check,
    };
  },
};
