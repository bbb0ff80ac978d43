import { describe, expect, it } from "vitest";
import {
  initialSettings,
  settingsReducer,
  SYNC_GAP_MS,
  type SettingsEvent,
  type SettingsModel,
} from "./settingsState";

const loaded: SettingsModel = settingsReducer(initialSettings, {
  type: "loaded",
  copy: { install_path: "/g", ui_scale: 1 },
  account: { access_token: "tok", player_uuid: "u" },
  memory: 8,
}).model;

function run(model: SettingsModel, events: SettingsEvent[]) {
  const effects = [];
  for (const e of events) {
    const step = settingsReducer(model, e);
    model = step.model;
    effects.push(...step.effects);
  }
  return { model, effects };
}

describe("settings page state", () => {
  it("an edit changes the copy, marks it unsaved and asks for a save", () => {
    const { model, effects } = run(loaded, [{ type: "edited", patch: { ui_scale: 1.25 } }]);
    expect(model.copy).toEqual({ install_path: "/g", ui_scale: 1.25 });
    expect(model.dirty).toBe(true);
    expect(effects).toEqual([{ type: "scheduleSave" }]);
  });

  it("a save of the copy as it is now cleans it; a save of an older copy does not", () => {
    const edited = run(loaded, [{ type: "edited", patch: { ui_scale: 1.25 } }]).model;
    expect(run(edited, [{ type: "saved", copy: edited.copy }]).model.dirty).toBe(false);
    const older = edited.copy;
    const again = run(edited, [{ type: "edited", patch: { ui_scale: 1.5 } }]).model;
    expect(run(again, [{ type: "saved", copy: older }]).model.dirty).toBe(true);
  });

  it("a flow's own save replaces the copy without asking for another", () => {
    const { model, effects } = run(loaded, [{ type: "replaced", copy: { web_linked: true } }]);
    expect(model.copy).toEqual({ web_linked: true });
    expect(effects).toEqual([]);
  });

  it.each([
    ["while loading", { ...loaded, loading: true }, true, SYNC_GAP_MS, false],
    ["while busy", { ...loaded, busy: true }, true, SYNC_GAP_MS, false],
    ["while hidden", loaded, false, SYNC_GAP_MS, false],
    ["within the gap", { ...loaded, lastSync: 1000 }, true, 1000 + SYNC_GAP_MS - 1, false],
    ["after the gap", { ...loaded, lastSync: 1000 }, true, 1000 + SYNC_GAP_MS, true],
    ["without a token", { ...loaded, account: null }, true, SYNC_GAP_MS, false],
  ])("a focus change %s syncs: %s", (_name, model, visible, now, syncs) => {
    const { effects } = run(model, [{ type: "focused", now, visible }]);
    expect(effects.some((e) => e.type === "syncLink")).toBe(syncs);
  });

  it("a focus change that passes the checks records its time even without a token", () => {
    const { model } = run({ ...loaded, account: null }, [
      { type: "focused", now: SYNC_GAP_MS, visible: true },
    ]);
    expect(model.lastSync).toBe(SYNC_GAP_MS);
  });
});
