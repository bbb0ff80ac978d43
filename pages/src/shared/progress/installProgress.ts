// Progress events of a modpack install: {"stage", "done", "total"}.
import { isObject } from "../bridge/checks";
import type { CoreInstallStage } from "../bridge/events";

export const INSTALL_PROGRESS_EVENT = "modpack-install-progress";

/** The core's stages, and "verify", which the bar can show as well. */
export type InstallStage = CoreInstallStage | "verify";

export interface InstallProgress {
  stage: InstallStage;
  done: number;
  total: number;
}

const STAGE_NAMES: Record<InstallStage, string> = {
  download: "ダウンロード中",
  reconnecting: "再接続中",
  verify: "ファイルを検証中",
  unpack: "ファイルを展開中",
  java: "Javaを準備中",
  loader: "MODローダーを準備中",
};

const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : 0);

/** The payload as a progress record, or null when it is not one. */
export function parseInstallProgress(payload: unknown): InstallProgress | null {
  if (!isObject(payload) || typeof payload.stage !== "string" || !(payload.stage in STAGE_NAMES))
    return null;
  return {
    stage: payload.stage as InstallStage,
    done: count(payload.done),
    total: count(payload.total),
  };
}

const mb = (bytes: number) => (bytes / (1024 * 1024)).toFixed(1);

/** The bar's text: the stage in Japanese, megabytes while downloading, entries while verifying or unpacking. */
export function installProgressText(p: InstallProgress): string {
  const name = STAGE_NAMES[p.stage];
  if (p.stage === "download" || p.stage === "reconnecting") {
    return p.total > 0
      ? `${name}... ${mb(p.done)} MB / ${mb(p.total)} MB`
      : `${name}... ${mb(p.done)} MB`;
  }
  if ((p.stage === "verify" || p.stage === "unpack") && p.total > 0)
    return `${name}... ${p.done} / ${p.total}`;
  return `${name}...`;
}

/** Percent done (0-100), or null for a stage without counts. */
export function installProgressPercent(p: InstallProgress): number | null {
  if (p.total <= 0) return null;
  return Math.min(100, Math.max(0, (p.done / p.total) * 100));
}
