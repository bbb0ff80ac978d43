// Reads every `#include "..."` under core/, sidecar/ and shell/ and fails on an include
// that modules.json does not allow: a backward include between the core's modules,
// the sidecar reaching past the support layer, or a file in a folder no rule covers.
//   node tools/layers/check-includes.mjs [source root]
import { existsSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(process.argv[2] ?? path.join(here, "../.."));
const rules = JSON.parse(readFileSync(path.join(here, "modules.json"), "utf8"));
const modules = Object.keys(rules.modules).sort((a, b) => b.length - a.length);

/** The module a source path (relative to the root, with /) belongs to, or null. */
export function moduleOf(file) {
  return modules.find((m) => file === m || file.startsWith(m + "/")) ?? null;
}

function sources(top) {
  return readdirSync(path.join(root, top), { recursive: true, encoding: "utf8" })
    .filter((f) => /\.(cpp|hpp|h|cc)$/.test(f))
    .map((f) => path.posix.join(top, f.split(path.sep).join("/")));
}

const problems = [];
let checked = 0;
for (const top of Object.keys(rules.roots)) {
  for (const file of sources(top)) {
    const own = moduleOf(file);
    if (!own) {
      problems.push(`${file}: no rule in tools/layers/modules.json covers its folder`);
      continue;
    }
    const lines = readFileSync(path.join(root, file), "utf8").split("\n");
    lines.forEach((line, i) => {
      const m = /^\s*#\s*include\s+"([^"]+)"/.exec(line);
      if (!m) return;
      checked++;
      const candidates = [
        path.posix.join(path.posix.dirname(file), m[1]),
        ...rules.roots[top].map((dir) => path.posix.join(dir, m[1])),
      ].map((p) => path.posix.normalize(p));
      const target = candidates.find((p) => existsSync(path.join(root, p)));
      const where = `${file}:${i + 1}: "${m[1]}"`;
      if (!target) return problems.push(`${where} names no file under ${rules.roots[top].join(", ")}`);
      const to = moduleOf(target);
      if (!to) return problems.push(`${where} is ${target}, in a folder no rule covers`);
      if (to !== own && !rules.modules[own].includes(to))
        problems.push(`${where}: ${own} may not include ${to} (allowed: ${rules.modules[own].join(", ") || "none"})`);
    });
  }
}

if (problems.length) {
  console.error(problems.join("\n"));
  console.error(`${problems.length} include rule violation(s)`);
  process.exit(1);
}
console.log(`${checked} includes follow tools/layers/modules.json`);
