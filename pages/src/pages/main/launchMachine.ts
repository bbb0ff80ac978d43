// The launch state machine of the main page as a pure reducer: the page feeds
// it events and carries out the effects it returns (logs, timers, dialogs).
import type { Channel } from "../../shared/config/config";

export type LaunchState = "ready" | "launching" | "running" | "updating";

export interface LaunchModel {
  state: LaunchState;
  progress: number;
  inProgress: boolean;
  startedAt: number | null;
  successLogged: boolean;
  watchdogArmed: boolean;
}

export type LaunchEvent =
  | { type: "start"; now: number; timeoutSec: number }
  | { type: "running"; source: string; now: number }
  | { type: "notRunning"; source: string }
  | { type: "cancel"; reason: string }
  | { type: "watchdog"; timeoutSec: number }
  | { type: "progress"; percent: number };

export type LaunchEffect =
  | { type: "log"; message: string }
  | { type: "startWatchdog"; ms: number }
  | { type: "clearWatchdog" }
  | { type: "showError"; text: string };

export interface Step {
  model: LaunchModel;
  effects: LaunchEffect[];
}

export const initialLaunch: LaunchModel = {
  state: "ready",
  progress: 0,
  inProgress: false,
  startedAt: null,
  successLogged: false,
  watchdogArmed: false,
};

// Only these two sources can tell that the game process really exists.
const TRUSTED_SOURCES = new Set(["native_poll", "sidecar_status"]);

// Entering "ready" or "running" (or leaving "launching") always disarms the watchdog.
function settle(prev: LaunchModel, next: LaunchModel, effects: LaunchEffect[]): Step {
  if (prev.watchdogArmed && next.state !== "launching") {
    effects.push({ type: "clearWatchdog" });
    next = { ...next, watchdogArmed: false };
  }
  if (prev.state === "launching" && next.state !== "launching")
    next = { ...next, inProgress: false };
  return { model: next, effects };
}

function notRunning(m: LaunchModel, source: string, effects: LaunchEffect[]): Step {
  const trusted = TRUSTED_SOURCES.has(source);
  if (m.inProgress && trusted) return { model: m, effects };
  if (!trusted)
    effects.push({
      type: "log",
      message: `Launch failed / not running detected by ${source} (Fatal)`,
    });
  return settle(
    m,
    { ...m, inProgress: false, startedAt: null, progress: 0, state: "ready" },
    effects,
  );
}

export function launchReducer(m: LaunchModel, e: LaunchEvent): Step {
  const effects: LaunchEffect[] = [];
  switch (e.type) {
    case "start": {
      if (m.watchdogArmed) effects.push({ type: "clearWatchdog" });
      effects.push({ type: "startWatchdog", ms: e.timeoutSec * 1000 });
      const next: LaunchModel = {
        state: "launching",
        progress: 0,
        inProgress: true,
        successLogged: false,
        startedAt: e.now,
        watchdogArmed: true,
      };
      return { model: next, effects };
    }
    case "running": {
      if (!TRUSTED_SOURCES.has(e.source)) return { model: m, effects };
      let successLogged = m.successLogged;
      if (m.inProgress && !m.successLogged) {
        successLogged = true;
        const seconds = Math.round((e.now - (m.startedAt ?? e.now)) / 1000);
        effects.push({ type: "log", message: `Launch success (${e.source}) duration=${seconds}s` });
      }
      return settle(
        m,
        { ...m, successLogged, inProgress: false, progress: 100, state: "running" },
        effects,
      );
    }
    case "notRunning":
      return notRunning(m, e.source, effects);
    case "cancel":
      effects.push({ type: "log", message: `Launch cancelled: ${e.reason}` });
      return settle(m, { ...m, inProgress: false, progress: 0, state: "ready" }, effects);
    case "watchdog": {
      if (!m.inProgress) return { model: { ...m, watchdogArmed: false }, effects };
      effects.push({ type: "log", message: `Launch Timeout (${e.timeoutSec}s). Resetting.` });
      // The timer has fired: nothing is left to clear.
      const step = notRunning({ ...m, watchdogArmed: false }, "timeout", effects);
      step.effects.push({
        type: "showError",
        text: `タイムアウトエラー: ${e.timeoutSec}秒以内にゲームの起動を確認できませんでした。`,
      });
      return step;
    }
    case "progress":
      return { model: { ...m, progress: e.percent }, effects };
  }
}

// "起動中" followed by zero to three dots, one step every 500 ms.
export function launchingText(tick: number): string {
  return "起動中" + ".".repeat(((tick % 4) + 4) % 4);
}

export function playLabel(channel: Channel, updateAvailable: boolean): string {
  const base = updateAvailable ? "Update" : "Play";
  if (channel === "beta") return `${base} (β版)`;
  if (channel === "event") return `${base} (イベント)`;
  return updateAvailable ? "UPDATE" : "Play";
}
