// Picking members out of the web application's loosely named replies.
import { isObject } from "../bridge/checks";

/** The value at a dotted path, or undefined. */
function at(body: unknown, path: string): unknown {
  let v: unknown = body;
  for (const key of path.split(".")) {
    if (!isObject(v)) return undefined;
    v = v[key];
  }
  return v;
}

/** The first of the paths whose value is present (neither missing nor null). */
export function first(body: unknown, paths: string[]): unknown {
  for (const p of paths) {
    const v = at(body, p);
    if (v !== undefined && v !== null) return v;
  }
  return undefined;
}

/** A string that is non-blank, kept as it is; anything else null. */
export function untrimmedText(v: unknown): string | null {
  return typeof v === "string" && v.trim() !== "" ? v : null;
}

/** A string trimmed; empty or not a string gives null. */
export function trimmedText(v: unknown): string | null {
  if (typeof v !== "string") return null;
  const t = v.trim();
  return t === "" ? null : t;
}
