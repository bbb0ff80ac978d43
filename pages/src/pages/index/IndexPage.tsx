import { settingsText } from "../settings/settingsRules";
import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import {
  checkGameStatusNative,
  checkUpdate,
  closeAuthWindow,
  getAuthInfo,
  getConfig,
  getEventModeState,
  launchGame,
  logFrontend,
  loginMicrosoft,
  saveConfig,
  stopGame,
} from "../../shared/api/api";
import { listen } from "../../shared/bridge/bridge";
import { NoticeDialog } from "../../shared/notice/NoticeDialog";
import type { NoticeItem } from "../../shared/notice/noticeList";
import { settleChannel } from "./channel";
import { MAP_ORIGINS, SECONDARY_MAP_URL, SERVER_HOSTS } from "./community";
import {
  ErrorDialog,
  ForceStopDialog,
  LinkCompleteNotice,
  SignInPrompt,
  WaitOverlay,
} from "./Dialogs";
import type { Channel } from "./launchMachine";
import {
  errorText,
  needsMigration,
  runMigration,
  syncLinkOnDashboard,
  type Settings,
} from "./linkSync";
import { unreadCount } from "./panelRules";
import {
  ChannelSwitches,
  LaunchProgress,
  NoticeBell,
  PlayButton,
  type EventModeState,
} from "./PlayBar";
import { ChatPanel } from "./panels/ChatPanel";
import { MapView } from "./panels/MapView";
import { StatusLine } from "./panels/StatusLine";
import { TopMenu } from "./panels/TopMenu";
import {
  onSidecarError,
  onSidecarMessage,
  onSidecarTerminated,
  type SidecarContext,
} from "./sidecarEvents";
import { useChannelData, useChatPoll } from "./useChannelData";
import { useLaunch } from "./useLaunch";
import { useReadNotices } from "./useReadNotices";
import { useLauncherVersion } from "./useLauncherVersion";
import "./index.css";

const DEFAULT_EVENT: EventModeState = {
  loaded: false,
  enabled: false,
  title: "イベントモード",
  description: "イベント説明",
  reason: "initializing",
};

export function IndexPage() {
  const navigate = useNavigate();
  const [channel, setChannel] = useState<Channel>("stable");
  const [updateAvailable, setUpdateAvailable] = useState(false);
  const [webLinked, setWebLinked] = useState(false);
  const [event, setEvent] = useState<EventModeState>(DEFAULT_EVENT);
  const [loading, setLoading] = useState(true);
  const [started, setStarted] = useState(false);
  const [errorOpen, setErrorOpen] = useState(false);
  const [errorMsg, setErrorMsg] = useState("");
  const [signInPrompt, setSignInPrompt] = useState(false);
  const [forceStop, setForceStop] = useState(false);
  const [linkComplete, setLinkComplete] = useState(false);
  const [signInOverlay, setSignInOverlay] = useState(false);
  const [migrationOverlay, setMigrationOverlay] = useState(false);
  const [noticeOpen, setNoticeOpen] = useState(false);
  const [firstNotice, setFirstNotice] = useState<NoticeItem | null>(null);
  const migrationAbort = useRef<AbortController | null>(null);

  const showError = useCallback((text?: string) => {
    if (text !== undefined) setErrorMsg(text);
    setErrorOpen(true);
  }, []);
  const launch = useLaunch(showError);
  const { model, dispatch, startLaunch, timeoutRef } = launch;
  const data = useChannelData();
  const reads = useReadNotices();
  const version = useLauncherVersion();
  useChatPoll(channel, started, data.setChat);

  const sidecarCtx = useRef<SidecarContext>(null as unknown as SidecarContext);
  sidecarCtx.current = {
    dispatch,
    startLaunch,
    showError,
    clearSignIn: () => setSignInOverlay(false),
    alert: (t) => window.alert(t),
  };

  const loadData = data.load;
  const loadChannel = useCallback(
    async (c: Channel) => {
      setLoading(true);
      await loadData(c);
      setLoading(false);
    },
    [loadData],
  );

  // Start-up sequence.
  useEffect(() => {
    let alive = true;
    migrationAbort.current = new AbortController();
    (async () => {
      if (localStorage.getItem("molvarin_has_launched") === null)
        localStorage.setItem("molvarin_has_launched", "true");
      reads.reload();
      let cfg: Settings;
      let autoUpdate: string;
      try {
        cfg = JSON.parse(await getConfig());
        autoUpdate = cfg.auto_update ?? "disabled";
        if (!cfg.install_path) {
          navigate("/setup");
          return;
        }
      } catch {
        navigate("/setup");
        return;
      }
      try {
        const auth: Settings | null = await getAuthInfo();
        const token = typeof auth?.access_token === "string" ? auth.access_token.trim() : "";
        if (token) cfg = await syncLinkOnDashboard(cfg, token);
        if (!alive) return;
        if (auth && needsMigration(cfg, token)) {
          cfg = await runMigration(cfg, auth, {
            setOverlay: (on) => alive && setMigrationOverlay(on),
            showLinkComplete: () => alive && setLinkComplete(true),
            signal: migrationAbort.current!.signal,
          });
        }
        const linked = cfg.web_linked === true;
        setWebLinked(linked);
        let ev: EventModeState;
        try {
          ev = { loaded: true, ...(await getEventModeState()) };
        } catch {
          ev = { ...DEFAULT_EVENT, loaded: true, reason: "event_state_fetch_failed" };
        }
        setEvent(ev);
        const settled = settleChannel(cfg.modpack_channel, linked, ev.enabled === true);
        if (settled.changed)
          await saveConfig(settingsText({ ...cfg, modpack_channel: settled.channel }));
        setChannel(settled.channel);
        setUpdateAvailable((await checkUpdate(settled.channel)) === true);
        if (cfg.launch_timeout_sec) timeoutRef.current = Number(cfg.launch_timeout_sec);
        if (!alive) return;
        await loadChannel(settled.channel);
        setStarted(true);
      } catch (e) {
        console.error(e);
        if (alive) navigate("/setup");
      }
      version.check(autoUpdate);
    })();
    return () => {
      alive = false;
      migrationAbort.current?.abort();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Events from the core while the page is shown.
  useEffect(() => {
    logFrontend("Sidecar listener mounted (v0.2.2)");
    const subs = [
      listen("sidecar-ping", () => logFrontend("Ping received")),
      listen("sidecar-message", (e: { payload: unknown }) =>
        onSidecarMessage(e.payload, sidecarCtx.current),
      ),
      listen("sidecar-error", (e: { payload: unknown }) =>
        onSidecarError(e.payload, sidecarCtx.current),
      ),
      listen("sidecar-terminated", (e: { payload: unknown }) =>
        onSidecarTerminated(e.payload, sidecarCtx.current),
      ),
      listen("auth-window-closed", () => {
        logFrontend("auth-window-closed event received (Dashboard). Clearing authPayload.");
        setSignInOverlay(false);
        migrationAbort.current?.abort();
        setMigrationOverlay(false);
      }),
    ];
    return () => {
      for (const s of subs) s.then((off: () => void) => off()).catch(() => {});
    };
  }, []);

  const onPlay = async () => {
    if (updateAvailable) {
      navigate("/update");
      return;
    }
    startLaunch();
    logFrontend("Play button clicked. calling launchGame...");
    try {
      await launchGame();
      logFrontend("launchGame initiated.");
    } catch (e) {
      const text = errorText(e);
      logFrontend("launchGame failed: " + text);
      dispatch({ type: "cancel", reason: "launchGame_error" });
      if (text.includes("Not logged in")) setSignInPrompt(true);
      else if (text.includes("already running")) window.alert("ゲームは既に起動しています。");
      else window.alert("起動に失敗しました: " + text);
    }
  };

  const onLogin = async () => {
    setSignInPrompt(false);
    logFrontend("User confirmed login. calling loginMicrosoft...");
    try {
      await loginMicrosoft();
      setSignInOverlay(true);
    } catch (e) {
      const text = errorText(e);
      logFrontend("loginMicrosoft failed: " + text);
      setSignInOverlay(false);
      await closeAuthWindow().catch(() => {});
      showError("認証開始エラー: " + text);
    }
  };

  const onForceStop = async () => {
    setForceStop(false);
    logFrontend("Executing Force Stop...");
    try {
      await stopGame();
    } catch (e) {
      window.alert("停止に失敗しました: " + errorText(e));
      return;
    }
    logFrontend("Stop command sent.");
    window.setTimeout(() => {
      checkGameStatusNative()
        .then((s: { running?: boolean }) => {
          if (s && s.running === false) {
            dispatch({ type: "notRunning", source: "force_stop" });
            logFrontend("Game process confirmed dead.");
          }
        })
        .catch(() => {});
    }, 1000);
  };

  const onToggle = async (target: "beta" | "event") => {
    const prev = channel;
    const next: Channel = channel === target ? "stable" : target;
    setChannel(next);
    try {
      const cfg = JSON.parse(await getConfig());
      cfg.modpack_channel = next;
      await saveConfig(settingsText(cfg));
      setUpdateAvailable((await checkUpdate(next)) === true);
      await loadChannel(next);
    } catch (e) {
      setChannel(prev);
      const head =
        target === "beta" ? "チャンネル切替に失敗しました: " : "イベントモード切替に失敗しました: ";
      window.alert(head + errorText(e));
    }
  };

  const launching = model.state === "launching";
  const openBell = () => {
    if (data.notices.length === 0) return;
    setFirstNotice(data.notices[0]);
    setNoticeOpen(true);
  };

  return (
    <div className="dash">
      <aside className="dash-left">
        <img className="dash-logo" src="/molvarin_logo.png" alt="molvarin！" />
        <ChatPanel chat={data.chat} launching={launching} />
      </aside>
      <main className="dash-right">
        <header className="dash-top">
          <StatusLine online={data.online} address={SERVER_HOSTS[channel]} />
          <TopMenu
            launching={launching}
            ready={model.state === "ready"}
            latestVersion={version.info?.latest_version ?? null}
            onOpenUpdate={version.open}
          />
        </header>
        <MapView origin={MAP_ORIGINS[channel]} secondary={SECONDARY_MAP_URL} />
        <footer className="dash-bottom">
          {loading ? (
            <div className="dash-loading">
              <div className="spinner-large" /> 読み込み中...
            </div>
          ) : (
            <>
              <div className="dash-play">
                <PlayButton
                  launch={model}
                  launchingText={launch.text}
                  channel={channel}
                  updateAvailable={updateAvailable}
                  loading={loading}
                  onPlay={onPlay}
                  onForceStop={() => setForceStop(true)}
                />
                <LaunchProgress launch={model} />
              </div>
              <NoticeBell
                unread={unreadCount(data.notices, reads.readIds)}
                disabled={launching}
                onOpen={openBell}
              />
              <ChannelSwitches
                channel={channel}
                disabled={loading || model.state !== "ready"}
                webLinked={webLinked}
                event={event}
                onToggle={onToggle}
              />
            </>
          )}
        </footer>
      </main>
      {errorOpen && <ErrorDialog text={errorMsg} onClose={() => setErrorOpen(false)} />}
      {signInPrompt && <SignInPrompt onCancel={() => setSignInPrompt(false)} onConfirm={onLogin} />}
      {forceStop && (
        <ForceStopDialog onCancel={() => setForceStop(false)} onConfirm={onForceStop} />
      )}
      {linkComplete && <LinkCompleteNotice onClose={() => setLinkComplete(false)} />}
      {signInOverlay && <WaitOverlay title="Microsoft アカウントでログインを行ってください" />}
      {migrationOverlay && <WaitOverlay title="Webアプリでログインを行ってください" />}
      <NoticeDialog
        open={noticeOpen}
        onClose={() => setNoticeOpen(false)}
        notices={data.notices}
        initialNotice={firstNotice}
        readIds={reads.readIds}
        onMarkRead={reads.mark}
      />
      {version.dialog}
    </div>
  );
}
