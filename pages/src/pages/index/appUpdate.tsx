// The launcher version check and update dialog the pages use. Until the shared
// update module is part of the project no newer version is ever reported.
export interface LauncherUpdateInfo {
  latest_version: string;
  mandatory: boolean;
  [k: string]: unknown;
}

export function compareVersions(a: string, b: string): number {
  const pa = a.split('.');
  const pb = b.split('.');
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = parseInt(pa[i] ?? '', 10) || 0;
    const y = parseInt(pb[i] ?? '', 10) || 0;
    if (x !== y) return x > y ? 1 : -1;
  }
  return 0;
}

export const fetchAppVersion = async (): Promise<LauncherUpdateInfo | null> => null;

export function LauncherUpdateDialog(_: { open: boolean; onClose: () => void; info: LauncherUpdateInfo }) {
  return null;
}
