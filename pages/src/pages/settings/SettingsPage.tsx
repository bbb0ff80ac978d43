import { Icon, type IconName } from "../../shared/icons/icons";
import { useCallback, useEffect, useRef, useState } from "react";
import { Link, useNavigate } from "react-router-dom";
import { getAuthInfo, getSystemMemory } from "../../shared/api/api";
import type { AuthConfig } from "../../shared/api/types";
import { LAUNCHER_VERSION } from "../../shared/launcher-update/version";
import { errorText } from "../../shared/core-errors/coreErrors";
import { AccountTab } from "./AccountTab";
import { syncLinkState, type FlowContext } from "./accountFlows";
import { DisplayTab } from "./DisplayTab";
import { LaunchTab } from "./LaunchTab";
import { ModpackTab } from "./ModpackTab";
import { ConfirmDialog, InfoDialog, SettingsErrorDialog } from "./SettingsDialogs";
import {
  loadConfig,
  storeConfig,
  withDefaults,
  type Account,
  type LauncherConfig,
} from "../../shared/config/config";
import { UpdateTab } from "./UpdateTab";
import {
  initialSettings,
  SAVE_DELAY_MS,
  settingsReducer,
  type SettingsEvent,
  type SettingsModel,
  type Tab,
} from "./settingsState";
import { WorldBackupsTab } from "./WorldBackupsTab";
import "./settings.css";

const TABS: Array<[Tab, IconName, string, string]> = [
  ["account", "person", "アカウント", "アカウント設定"],
  ["launch", "rocket", "起動設定", "起動設定"],
  ["display", "monitor", "表示設定", "表示設定"],
  ["update", "refresh", "更新設定", "更新設定"],
  ["modpack", "box", "MODパック設定", "MODパック設定"],
  ["backups", "history", "ワールドのバックアップ", "ワールドのバックアップ"],
];

function accountOf(info: AuthConfig | null): Account | null {
  if (!info) return null;
  return {
    player_name: info.player_name,
    player_uuid: info.player_uuid,
    access_token: info.access_token,
  };
}

export function SettingsPage() {
  const navigate = useNavigate();
  const [model, setModel] = useState<SettingsModel>(initialSettings);
  // The model as of the last event, for handlers that run outside rendering.
  const current = useRef<SettingsModel>(initialSettings);
  const abortRef = useRef<AbortController | null>(null);
  const saveTimer = useRef<number | null>(null);

  // Saves the copy as it is now; the model learns which copy the save carried.
  const saveNow = useCallback(async () => {
    if (saveTimer.current !== null) window.clearTimeout(saveTimer.current);
    saveTimer.current = null;
    const copy = current.current.copy;
    await storeConfig(copy);
    dispatchRef.current({ type: "saved", copy });
  }, []);

  const dispatch = useCallback(
    (e: SettingsEvent) => {
      const step = settingsReducer(current.current, e);
      current.current = step.model;
      setModel(step.model);
      for (const eff of step.effects) {
        if (eff.type === "scheduleSave") {
          if (saveTimer.current !== null) window.clearTimeout(saveTimer.current);
          saveTimer.current = window.setTimeout(() => {
            saveTimer.current = null;
            saveNow().catch((err: unknown) =>
              dispatchRef.current({ type: "error", text: "保存に失敗しました: " + errorText(err) }),
            );
          }, SAVE_DELAY_MS);
        } else if (eff.type === "syncLink") {
          void syncLinkState(eff.copy, eff.token, save).then((next) => {
            if (next !== eff.copy) dispatchRef.current({ type: "replaced", copy: next });
          });
        }
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );
  const dispatchRef = useRef(dispatch);
  dispatchRef.current = dispatch;

  const save = useCallback(async (next: LauncherConfig) => {
    await storeConfig(next);
    dispatchRef.current({ type: "replaced", copy: next });
    dispatchRef.current({ type: "saved", copy: next });
  }, []);

  const ctx: FlowContext = {
    copy: () => current.current.copy,
    account: () => current.current.account,
    save,
    showError: (t) => dispatch({ type: "error", text: t }),
    showInfo: (t) => dispatch({ type: "info", text: t }),
  };

  useEffect(() => {
    void (async () => {
      try {
        const [stored, mem, auth] = await Promise.all([
          loadConfig(),
          getSystemMemory(),
          getAuthInfo(),
        ]);
        const account = accountOf(auth);
        const c = withDefaults(stored);
        dispatch({ type: "loaded", copy: c, account, memory: Number(mem) || 0 });
        const synced = await syncLinkState(c, account?.access_token, save);
        if (synced !== c) dispatch({ type: "replaced", copy: synced });
      } catch (e) {
        console.error(e);
        dispatch({ type: "loadFailed" });
      }
    })();
  }, [dispatch, save]);

  useEffect(() => {
    const onFocus = () =>
      dispatch({
        type: "focused",
        now: Date.now(),
        visible: document.visibilityState === "visible",
      });
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onFocus);
    return () => {
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onFocus);
    };
  }, [dispatch]);

  // Leaving in any way saves what is not saved yet: another page (unmount) or the
  // window's close (pagehide, beforeunload), where no answer can be waited for.
  useEffect(() => {
    const flush = () => {
      if (!current.current.dirty) return;
      saveNow().catch((e: unknown) => console.error("Failed to save settings on leaving:", e));
    };
    window.addEventListener("pagehide", flush);
    window.addEventListener("beforeunload", flush);
    return () => {
      window.removeEventListener("pagehide", flush);
      window.removeEventListener("beforeunload", flush);
      flush();
    };
  }, [saveNow]);

  const update = (patch: LauncherConfig) => dispatch({ type: "edited", patch });
  const { copy, account, loading, tab, memory, error, info, confirm, busy } = model;

  const back = async () => {
    try {
      await saveNow();
      navigate("/");
    } catch (e) {
      window.alert("保存に失敗しました: " + errorText(e));
    }
  };

  if (loading) return <div className="set-loading">読み込み中...</div>;

  return (
    <div className="set-page">
      <aside className="set-sidebar">
        <h2>設定</h2>
        {TABS.map(([id, icon, label]) => (
          <button
            key={id}
            type="button"
            className={tab === id ? "set-tab active" : "set-tab"}
            onClick={() => dispatch({ type: "tab", tab: id })}
          >
            <Icon name={icon} /> {label}
          </button>
        ))}
        <Link className="set-tab" to="/logs">
          <Icon name="file" /> ログ
        </Link>
        <div className="set-spacer" />
        <button type="button" className="set-tab" onClick={back}>
          ← 戻る
        </button>
      </aside>
      <main className="set-main">
        <div className="set-content">
          <h1>{TABS.find((t) => t[0] === tab)![3]}</h1>
          {tab === "account" && (
            <AccountTab
              copy={copy}
              account={account}
              setAccount={(a) => dispatch({ type: "account", account: a })}
              ctx={ctx}
              confirm={(request) => dispatch({ type: "confirm", request })}
              busy={busy}
              setBusy={(b) => dispatch({ type: "busy", busy: b })}
              abortRef={abortRef}
            />
          )}
          {tab === "launch" && <LaunchTab copy={copy} update={update} systemMemory={memory} />}
          {tab === "display" && <DisplayTab copy={copy} update={update} />}
          {tab === "update" && <UpdateTab copy={copy} update={update} />}
          {tab === "modpack" && <ModpackTab copy={copy} />}
          {tab === "backups" && <WorldBackupsTab copy={copy} />}
        </div>
      </main>
      <div className="set-version">v{LAUNCHER_VERSION}</div>
      {confirm && (
        <ConfirmDialog
          request={confirm}
          onCancel={() => dispatch({ type: "confirm", request: null })}
        />
      )}
      {info !== null && (
        <InfoDialog
          text={info}
          onOk={() => {
            dispatch({ type: "info", text: null });
            window.location.reload();
          }}
        />
      )}
      {error !== null && (
        <SettingsErrorDialog
          text={error}
          onClosed={() => dispatch({ type: "error", text: null })}
        />
      )}
    </div>
  );
}
