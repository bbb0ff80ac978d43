/** The running launcher's version, compiled into the pages. */
export const LAUNCHER_VERSION = "1.0.12";

function part(text: string | undefined): number {
  const digits = /^\d+/.exec(text ?? "");
  return digits ? parseInt(digits[0], 10) : 0;
}

/** 1 when a is newer, -1 when older, 0 when equal; parts compared as leading-digit integers. */
export function compareVersions(a: string, b: string): 1 | -1 | 0 {
  const pa = a.split(".");
  const pb = b.split(".");
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = part(pa[i]);
    const y = part(pb[i]);
    if (x !== y) return x > y ? 1 : -1;
  }
  return 0;
}
