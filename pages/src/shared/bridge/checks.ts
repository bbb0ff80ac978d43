// Shape checks for values coming back from the core. A value that fails its check
// becomes a rejection, so pages never work on a payload of the wrong type.

export type Check<T> = (value: unknown) => value is T;

export const isString: Check<string> = (v): v is string => typeof v === "string";
export const isBoolean: Check<boolean> = (v): v is boolean => typeof v === "boolean";
export const isNothing: Check<null | undefined> = (v): v is null | undefined =>
  v === null || v === undefined;
export const isNumber: Check<number> = (v): v is number =>
  typeof v === "number" && Number.isFinite(v);
export const isAny: Check<unknown> = (_v): _v is unknown => true;

export function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

export function nullable<T>(check: Check<T>): Check<T | null> {
  return (v): v is T | null => v === null || check(v);
}

export function arrayOf<T>(check: Check<T>): Check<T[]> {
  return (v): v is T[] => Array.isArray(v) && v.every((item) => check(item));
}

/** An object whose listed members have the listed types (other members are allowed). */
export function shape<T>(members: Record<string, Check<unknown>>): Check<T> {
  return (v): v is T => isObject(v) && Object.entries(members).every(([k, c]) => c(v[k]));
}

export function describe(v: unknown): string {
  if (v === null) return "null";
  if (Array.isArray(v)) return "an array";
  return typeof v === "object" ? "an object" : `a ${typeof v}`;
}
