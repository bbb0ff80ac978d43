import { Icon, type IconName } from "../../shared/icons/icons";
import { useCallback, useEffect, useRef, useState } from "react";
import { Link, useNavigate } from "react-router-dom";
import { getAuthInfo, getConfig, getSystemMemory } from "../../shared/api/api";
import type { AuthConfig } from "../../shared/api/types";
import { LAUNCHER_VERSION } from "../../shared/launcher-update/version";
import { errorText } from "../../shared/core-errors/coreErrors";
import { AccountTab } from "./AccountTab";
import { syncLinkState, type FlowContext } from "./accountFlows";
import { DisplayTab } from "./DisplayTab";
import { LaunchTab } from "./LaunchTab";
import { ModpackTab } from "./ModpackTab";
import {
  ConfirmDialog,
  InfoDialog,
  SettingsErrorDialog,
  type ConfirmRequest,
} from "./SettingsDialogs";
import {
  parseConfig,
  storeConfig,
  withDefaults,
  type Account,
  type LauncherConfig,
} from "../../shared/config/config";
import { UpdateTab } from "./UpdateTab";
import { WorldBackupsTab } from "./WorldBackupsTab";
import "./settings.css";

type Tab = "account" | "launch" | "display" | "update" | "modpack" | "backups";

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
  const [copy, setCopy] = useState<LauncherConfig>({});
  // The game account lives in memory only: its token never goes into the settings text.
  const [account, setAccount] = useState<Account | null>(null);
  const [loading, setLoading] = useState(true);
  const [tab, setTab] = useState<Tab>("account");
  const [memory, setMemory] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<ConfirmRequest | null>(null);
  const [busy, setBusy] = useState(false);
  const abortRef = useRef<AbortController | null>(null);
  const copyRef = useRef(copy);
  copyRef.current = copy;
  const accountRef = useRef(account);
  accountRef.current = account;
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const loadingRef = useRef(loading);
  loadingRef.current = loading;
  const lastSync = useRef(0);

  const save = useCallback(async (next: LauncherConfig) => {
    await storeConfig(next);
    copyRef.current = next;
    setCopy(next);
  }, []);

  const ctx: FlowContext = {
    copy: () => copyRef.current,
    account: () => accountRef.current,
    save,
    showError: (t) => setError(t),
    showInfo: (t) => setInfo(t),
  };

  useEffect(() => {
    (async () => {
      try {
        const [text, mem, auth] = await Promise.all([
          getConfig(),
          getSystemMemory(),
          getAuthInfo(),
        ]);
        setMemory(Number(mem) || 0);
        const acc = accountOf(auth);
        setAccount(acc);
        accountRef.current = acc;
        let c = withDefaults(parseConfig(text));
        copyRef.current = c;
        setCopy(c);
        c = await syncLinkState(c, acc?.access_token, save);
        copyRef.current = c;
        setCopy(c);
      } catch (e) {
        console.error(e);
      }
      setLoading(false);
    })();
  }, [save]);

  useEffect(() => {
    const onFocus = async () => {
      if (loadingRef.current || busyRef.current || document.visibilityState !== "visible") return;
      if (Date.now() - lastSync.current < 5000) return;
      lastSync.current = Date.now();
      const token = (accountRef.current?.access_token ?? "").trim();
      if (!token) return;
      const before = copyRef.current;
      const next = await syncLinkState(before, token, save);
      if (next !== before) {
        copyRef.current = next;
        setCopy(next);
      }
    };
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onFocus);
    return () => {
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onFocus);
    };
  }, [save]);

  const update = (patch: LauncherConfig) => setCopy((c) => ({ ...c, ...patch }));

  const back = async () => {
    try {
      await storeConfig(copyRef.current);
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
            onClick={() => setTab(id)}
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
              setAccount={setAccount}
              ctx={ctx}
              confirm={setConfirm}
              busy={busy}
              setBusy={setBusy}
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
      {confirm && <ConfirmDialog request={confirm} onCancel={() => setConfirm(null)} />}
      {info !== null && (
        <InfoDialog
          text={info}
          onOk={() => {
            setInfo(null);
            window.location.reload();
          }}
        />
      )}
      {error !== null && <SettingsErrorDialog text={error} onClosed={() => setError(null)} />}
    </div>
  );
}
