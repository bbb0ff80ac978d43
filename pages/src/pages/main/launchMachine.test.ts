import { describe, expect, it } from "vitest";
import {
  initialLaunch,
  launchReducer,
  launchingText,
  playLabel,
  type LaunchEffect,
  type LaunchEvent,
  type LaunchModel,
} from "./launchMachine";

function run(events: LaunchEvent[], from: LaunchModel = initialLaunch) {
  let model = from;
  const effects: LaunchEffect[] = [];
  for (const e of events) {
    const step = launchReducer(model, e);
    model = step.model;
    effects.push(...step.effects);
  }
  return { model, effects };
}

const logs = (effects: LaunchEffect[]) =>
  effects.flatMap((e) => (e.type === "log" ? [e.message] : []));

const start: LaunchEvent = { type: "start", now: 1_000, timeoutSec: 60 };

describe("launch reducer", () => {
  it("start arms the watchdog for the launch timeout", () => {
    const { model, effects } = run([{ type: "start", now: 5, timeoutSec: 120 }]);
    expect(model).toMatchObject({
      state: "launching",
      progress: 0,
      inProgress: true,
      startedAt: 5,
      watchdogArmed: true,
    });
    expect(effects).toEqual([{ type: "startWatchdog", ms: 120_000 }]);
  });

  const cases: Array<{
    name: string;
    events: LaunchEvent[];
    state: string;
    progress: number;
    logs: string[];
  }> = [
    {
      name: "native poll not running while starting is ignored, then running after 20 s",
      events: [
        start,
        { type: "notRunning", source: "native_poll" },
        { type: "notRunning", source: "sidecar_status" },
        { type: "running", source: "native_poll", now: 21_000 },
      ],
      state: "running",
      progress: 100,
      logs: ["Launch success (native_poll) duration=20s"],
    },
    {
      name: "sidecar status answer ends the launch",
      events: [start, { type: "running", source: "sidecar_status", now: 3_600 }],
      state: "running",
      progress: 100,
      logs: ["Launch success (sidecar_status) duration=3s"],
    },
    {
      name: "running from another source is ignored",
      events: [start, { type: "running", source: "game_pid", now: 2_000 }],
      state: "launching",
      progress: 0,
      logs: [],
    },
    {
      name: "success is logged once",
      events: [
        start,
        { type: "running", source: "native_poll", now: 2_000 },
        { type: "running", source: "native_poll", now: 3_000 },
      ],
      state: "running",
      progress: 100,
      logs: ["Launch success (native_poll) duration=1s"],
    },
    {
      name: "game exit while launching resets",
      events: [
        start,
        { type: "progress", percent: 20 },
        { type: "notRunning", source: "game_exited" },
      ],
      state: "ready",
      progress: 0,
      logs: ["Launch failed / not running detected by game_exited (Fatal)"],
    },
    {
      name: "sidecar terminated while launching resets",
      events: [start, { type: "notRunning", source: "sidecar_terminated" }],
      state: "ready",
      progress: 0,
      logs: ["Launch failed / not running detected by sidecar_terminated (Fatal)"],
    },
    {
      name: "error message while launching resets",
      events: [start, { type: "notRunning", source: "sidecar_error" }],
      state: "ready",
      progress: 0,
      logs: ["Launch failed / not running detected by sidecar_error (Fatal)"],
    },
    {
      name: "launch_game failure cancels",
      events: [start, { type: "cancel", reason: "launchGame_error" }],
      state: "ready",
      progress: 0,
      logs: ["Launch cancelled: launchGame_error"],
    },
    {
      name: "running game returns to ready on the native poll",
      events: [
        start,
        { type: "running", source: "native_poll", now: 2_000 },
        { type: "notRunning", source: "native_poll" },
      ],
      state: "ready",
      progress: 0,
      logs: ["Launch success (native_poll) duration=1s"],
    },
    {
      name: "forced stop returns to ready",
      events: [
        { type: "running", source: "native_poll", now: 0 },
        { type: "notRunning", source: "force_stop" },
      ],
      state: "ready",
      progress: 0,
      logs: ["Launch failed / not running detected by force_stop (Fatal)"],
    },
    {
      name: "a game started elsewhere shows as running without a success line",
      events: [{ type: "running", source: "native_poll", now: 0 }],
      state: "running",
      progress: 100,
      logs: [],
    },
  ];
  it.each(cases)("$name", (c) => {
    const { model, effects } = run(c.events);
    expect(model.state).toBe(c.state);
    expect(model.progress).toBe(c.progress);
    expect(logs(effects)).toEqual(c.logs);
    if (c.state !== "launching") {
      expect(model.inProgress).toBe(false);
      expect(model.watchdogArmed).toBe(false);
    }
  });

  it("leaving launching clears the watchdog exactly once", () => {
    for (const leave of [
      { type: "running", source: "native_poll", now: 2_000 },
      { type: "notRunning", source: "game_exited" },
      { type: "cancel", reason: "x" },
    ] as LaunchEvent[]) {
      const { effects } = run([start, leave]);
      expect(effects.filter((e) => e.type === "clearWatchdog")).toHaveLength(1);
    }
  });

  it("watchdog expiry resets and shows the timeout error with the timeout", () => {
    const { model, effects } = run([
      { type: "start", now: 0, timeoutSec: 120 },
      { type: "watchdog", timeoutSec: 120 },
    ]);
    expect(model).toMatchObject({
      state: "ready",
      progress: 0,
      inProgress: false,
      watchdogArmed: false,
    });
    expect(logs(effects)).toEqual([
      "Launch Timeout (120s). Resetting.",
      "Launch failed / not running detected by timeout (Fatal)",
    ]);
    expect(effects).toContainEqual({
      type: "showError",
      text: "タイムアウトエラー: 120秒以内にゲームの起動を確認できませんでした。",
    });
    expect(effects.filter((e) => e.type === "clearWatchdog")).toHaveLength(0);
  });

  it("a watchdog after the launch ended does nothing", () => {
    const { model, effects } = run([
      start,
      { type: "running", source: "native_poll", now: 2_000 },
      { type: "watchdog", timeoutSec: 60 },
    ]);
    expect(model.state).toBe("running");
    expect(effects.some((e) => e.type === "showError")).toBe(false);
  });

  it("sidecar status not running while launching changes nothing", () => {
    const before = run([start]).model;
    const step = launchReducer(before, { type: "notRunning", source: "sidecar_status" });
    expect(step.model).toEqual(before);
    expect(step.effects).toEqual([]);
  });
});

describe("launch texts", () => {
  it("cycles the dots", () => {
    expect([0, 1, 2, 3, 4].map(launchingText)).toEqual([
      "起動中",
      "起動中.",
      "起動中..",
      "起動中...",
      "起動中",
    ]);
  });
  it.each([
    ["stable", false, "Play"],
    ["beta", false, "Play (β版)"],
    ["event", false, "Play (イベント)"],
    ["stable", true, "UPDATE"],
    ["beta", true, "Update (β版)"],
    ["event", true, "Update (イベント)"],
  ] as const)("%s update=%s reads %s", (channel, update, label) => {
    expect(playLabel(channel, update)).toBe(label);
  });
});
