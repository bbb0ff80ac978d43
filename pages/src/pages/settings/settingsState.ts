// The settings page's state as a pure reducer, in the pattern of the main page's launch
// machine: the page feeds it events and carries out the effects it returns (saves,
// syncs). Every edit is saved on its own after a short pause, and whatever is still
// unsaved when the player leaves (the back button, another page, the window's close) is
// saved then, so no change is lost.
import type { Account, LauncherConfig } from "../../shared/config/config";
import type { ConfirmRequest } from "./SettingsDialogs";

export type Tab = "account" | "launch" | "display" | "update" | "modpack" | "backups";

/** The pause after an edit before it is saved, so a slider's run is one save. */
export const SAVE_DELAY_MS = 500;
/** Focus changes closer than this to the previous sync do not sync again. */
export const SYNC_GAP_MS = 5000;

export interface SettingsModel {
  copy: LauncherConfig;
  /** The game account lives in memory only: its token never goes into the settings text. */
  account: Account | null;
  loading: boolean;
  tab: Tab;
  memory: number;
  error: string | null;
  info: string | null;
  confirm: ConfirmRequest | null;
  busy: boolean;
  lastSync: number;
  /** The copy has edits that are not saved yet. */
  dirty: boolean;
}

export const initialSettings: SettingsModel = {
  copy: {},
  account: null,
  loading: true,
  tab: "account",
  memory: 0,
  error: null,
  info: null,
  confirm: null,
  busy: false,
  lastSync: 0,
  dirty: false,
};

export type SettingsEvent =
  | { type: "loaded"; copy: LauncherConfig; account: Account | null; memory: number }
  | { type: "loadFailed" }
  /** The player changed members of the copy. */
  | { type: "edited"; patch: LauncherConfig }
  /** A flow saved this copy itself (account and link actions). */
  | { type: "replaced"; copy: LauncherConfig }
  /** A save of `copy` ended well: it is clean unless edited since. */
  | { type: "saved"; copy: LauncherConfig }
  | { type: "account"; account: Account | null }
  | { type: "tab"; tab: Tab }
  | { type: "error"; text: string | null }
  | { type: "info"; text: string | null }
  | { type: "confirm"; request: ConfirmRequest | null }
  | { type: "busy"; busy: boolean }
  /** The window gained the focus or became visible. */
  | { type: "focused"; now: number; visible: boolean };

export type SettingsEffect =
  { type: "scheduleSave" } | { type: "syncLink"; token: string; copy: LauncherConfig };

export interface SettingsStep {
  model: SettingsModel;
  effects: SettingsEffect[];
}

export function settingsReducer(m: SettingsModel, e: SettingsEvent): SettingsStep {
  const effects: SettingsEffect[] = [];
  const next = (patch: Partial<SettingsModel>): SettingsStep => ({
    model: { ...m, ...patch },
    effects,
  });
  switch (e.type) {
    case "loaded":
      return next({ copy: e.copy, account: e.account, memory: e.memory, loading: false });
    case "loadFailed":
      return next({ loading: false });
    case "edited":
      effects.push({ type: "scheduleSave" });
      return next({ copy: { ...m.copy, ...e.patch }, dirty: true });
    case "replaced":
      return next({ copy: e.copy });
    case "saved":
      return next({ dirty: m.dirty && m.copy !== e.copy });
    case "account":
      return next({ account: e.account });
    case "tab":
      return next({ tab: e.tab });
    case "error":
      return next({ error: e.text });
    case "info":
      return next({ info: e.text });
    case "confirm":
      return next({ confirm: e.request });
    case "busy":
      return next({ busy: e.busy });
    case "focused": {
      if (m.loading || m.busy || !e.visible || e.now - m.lastSync < SYNC_GAP_MS)
        return { model: m, effects };
      const token = (m.account?.access_token ?? "").trim();
      if (token) effects.push({ type: "syncLink", token, copy: m.copy });
      return next({ lastSync: e.now });
    }
  }
}
