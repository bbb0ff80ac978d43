// The core's "game-crashed" event: a game that ended on its own with an error.
import { isNumber, isObject, isString } from "../bridge/checks";

export interface CrashReport {
  name: string;
  path: string;
  text: string;
}

export interface GameCrash {
  code: number | null;
  signal: number | null;
  logTail: string;
  crashReportsDir: string | null;
  crashReport: CrashReport | null;
}

export const GAME_CRASHED_EVENT = "game-crashed";

const orNull = <T>(v: unknown, ok: (v: unknown) => v is T): T | null => (ok(v) ? v : null);

/** The payload in a known shape; null when it is no crash at all. */
export function readGameCrash(payload: unknown): GameCrash | null {
  if (!isObject(payload)) return null;
  const code = orNull(payload.code, isNumber);
  const signal = orNull(payload.signal, isNumber);
  if (code === null && signal === null) return null;
  const report = payload.crashReport;
  return {
    code,
    signal,
    logTail: isString(payload.logTail) ? payload.logTail : "",
    crashReportsDir: orNull(payload.crashReportsDir, isString),
    crashReport:
      isObject(report) && isString(report.name) && isString(report.path)
        ? { name: report.name, path: report.path, text: isString(report.text) ? report.text : "" }
        : null,
  };
}

/** "終了コード: 1" or "シグナル 11 で終了". */
export function exitText(crash: GameCrash): string {
  if (crash.signal !== null) return `シグナル ${crash.signal} で終了しました`;
  return `終了コード: ${crash.code}`;
}
