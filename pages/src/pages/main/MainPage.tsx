import { useCallback, useEffect, useReducer, useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import {
  checkGameStatusNative,
  closeAuthWindow,
  launchGame,
  logFrontend,
  loginMicrosoft,
  stopGame,
} from "../../shared/api/api";
import { listen } from "../../shared/bridge/bridge";
import { NoticeDialog } from "../../shared/notice/NoticeDialog";
import { cancelSignIn, SignInWait } from "../../shared/sidecar/SignInWait";
import {
  loadConfig,
  storeConfig,
  type Channel,
  type LauncherConfig,
} from "../../shared/config/config";
import { coreErrorKind, errorText } from "../../shared/core-errors/coreErrors";
import { FallbackImage } from "../../shared/pictures/FallbackImage";
import {
  BUNDLED_LOGO,
  COMMUNITY_LOGO,
  MAP_ORIGINS,
  SECONDARY_MAP_URL,
  SERVER_HOSTS,
} from "./community";
import {
  ErrorDialog,
  ForceStopDialog,
  LinkCompleteNotice,
  SignInPrompt,
  WaitOverlay,
} from "./Dialogs";
import { dialogReducer, NO_DIALOG, type DialogKind } from "./dialogState";
import { needsMigration, runMigration } from "./linkSync";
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
import { useChannelData, useChatPoll, useServerStatus } from "./useChannelData";
import {
  needsSetup,
  readAccount,
  readEventState,
  readSettings,
  startChannel,
  syncLinkInTime,
  updateInTime,
  type EventRead,
} from "./startup";
import { probeLoop } from "../../shared/timing/probeLoop";
import { useLaunch } from "./useLaunch";
import { useReadNotices } from "./useReadNotices";
import { useLauncherVersion } from "./useLauncherVersion";
import "./main.css";

const DEFAULT_EVENT: EventModeState = {
  loaded: false,
  enabled: false,
  title: "イベントモード",
  description: "イベント説明",
  reason: "initializing",
};

/** How long after a failed start the community is asked again, and between later tries. */
export const COMMUNITY_RETRY_MS = 30_000;

const NOTICES = {
  settings: "設定を読み込めませんでした。インストール済みのMODパックはそのまま起動できます。",
  community:
    "コミュニティに接続できません。インストール済みのMODパックはそのまま起動できます。再接続を試みています…",
};

function eventShown(read: EventRead): EventModeState {
  return read.ok
    ? { loaded: true, ...read.state }
    : { ...DEFAULT_EVENT, loaded: true, reason: "event_state_fetch_failed" };
}

export function MainPage() {
  const navigate = useNavigate();
  const [channel, setChannel] = useState<Channel>("stable");
  const [updateAvailable, setUpdateAvailable] = useState(false);
  const [webLinked, setWebLinked] = useState(false);
  const [event, setEvent] = useState<EventModeState>(DEFAULT_EVENT);
  const [loading, setLoading] = useState(true);
  // Nothing of the main page shows until the settings have said it is the page to show.
  const [routeDecided, setRouteDecided] = useState(false);
  const [started, setStarted] = useState(false);
  // A notice over the page: the settings could not be read, or the community cannot be reached.
  const [notice, setNotice] = useState<"settings" | "community" | null>(null);
  const [dialog, dispatchDialog] = useReducer(dialogReducer, NO_DIALOG);
  const close = useCallback(
    (...kinds: DialogKind[]) => dispatchDialog({ type: "close", kinds }),
    [],
  );
  const migrationAbort = useRef<AbortController | null>(null);
  const [signInUrl, setSignInUrl] = useState<string | null>(null);

  const showError = useCallback((text?: string) => {
    dispatchDialog({ type: "open", dialog: { kind: "error", text: text ?? "" } });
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
    clearSignIn: () => close("signInWait"),
    alert: (t) => window.alert(t),
    signInPage: setSignInUrl,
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
  useServerStatus(channel, data.setOnline);

  // Start-up sequence (the steps and their deadlines are in startup.ts).
  useEffect(() => {
    let alive = true;
    migrationAbort.current = new AbortController();
    void (async () => {
      if (localStorage.getItem("molvarin_has_launched") === null)
        localStorage.setItem("molvarin_has_launched", "true");
      reads.reload();
      const read = await readSettings();
      if (!alive) return;
      if (needsSetup(read)) {
        navigate("/setup");
        return;
      }
      setRouteDecided(true);
      if (read.kind === "unreadable") {
        console.error(read.error);
        setNotice("settings");
        setLoading(false);
        setStarted(true);
        void version.check("disabled");
        return;
      }
      let cfg = read.config;
      const autoUpdate = cfg.auto_update ?? "disabled";
      // The one-time link migration waits on the player in the auth window: it runs
      // beside the rest of the start-up instead of holding it.
      let migration: Promise<LauncherConfig> | null = null;
      const linkPhase = async () => {
        const auth = await readAccount();
        const token = auth ? auth.access_token.trim() : "";
        if (token) cfg = await syncLinkInTime(cfg, token);
        if (alive && auth && needsMigration(cfg, token)) {
          migration = runMigration(cfg, auth, {
            setOverlay: (on) => {
              if (!alive) return;
              if (on) dispatchDialog({ type: "open", dialog: { kind: "migrationWait" } });
              else close("migrationWait");
            },
            showLinkComplete: () =>
              alive && dispatchDialog({ type: "open", dialog: { kind: "linkComplete" } }),
            signal: migrationAbort.current!.signal,
          });
        }
      };
      const [, eventRead] = await Promise.all([linkPhase(), readEventState()]);
      if (!alive) return;
      if (migration)
        void (migration as Promise<LauncherConfig>).then(
          (next) => alive && setWebLinked(next.web_linked === true),
        );
      const linked = cfg.web_linked === true;
      setWebLinked(linked);
      setEvent(eventShown(eventRead));
      const settled = startChannel(cfg.modpack_channel, linked, eventRead);
      if (settled.changed)
        await storeConfig({ ...cfg, modpack_channel: settled.channel }).catch((e: unknown) =>
          console.error(e),
        );
      setChannel(settled.channel);
      if (cfg.launch_timeout_sec) timeoutRef.current = Number(cfg.launch_timeout_sec);
      const [update, panels] = await Promise.all([
        updateInTime(settled.channel),
        loadData(settled.channel),
      ]);
      if (!alive) return;
      setUpdateAvailable(update === true);
      if (!eventRead.ok || update === null || !panels) setNotice("community");
      setLoading(false);
      setStarted(true);
      void version.check(autoUpdate);
    })();
    return () => {
      alive = false;
      migrationAbort.current?.abort();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // While the community cannot be reached, it is asked again in the background; the page
  // stays as it is meanwhile and the notice goes once every answer came.
  const channelRef = useRef(channel);
  channelRef.current = channel;
  useEffect(() => {
    if (notice !== "community") return;
    let alive = true;
    const loop = probeLoop(async () => {
      const c = channelRef.current;
      const [eventRead, update, panels] = await Promise.all([
        readEventState(),
        updateInTime(c),
        loadData(c),
      ]);
      if (!alive || c !== channelRef.current) return;
      if (eventRead.ok) setEvent(eventShown(eventRead));
      if (update !== null) setUpdateAvailable(update);
      if (eventRead.ok && update !== null && panels) setNotice(null);
    }, COMMUNITY_RETRY_MS);
    const first = window.setTimeout(() => loop.restart(), COMMUNITY_RETRY_MS);
    return () => {
      alive = false;
      window.clearTimeout(first);
      loop.stop();
    };
  }, [notice, loadData]);

  // Events from the core while the page is shown.
  useEffect(() => {
    logFrontend("Sidecar listener mounted (v0.2.2)");
    const subs = [
      listen("sidecar-ping", () => logFrontend("Ping received")),
      listen("sidecar-message", (e) => void onSidecarMessage(e.payload, sidecarCtx.current)),
      listen("sidecar-error", (e) => onSidecarError(e.payload, sidecarCtx.current)),
      listen("sidecar-terminated", (e) => onSidecarTerminated(e.payload, sidecarCtx.current)),
      listen("auth-window-closed", () => {
        logFrontend("auth-window-closed event received (Dashboard). Clearing authPayload.");
        close("signInWait", "migrationWait");
        migrationAbort.current?.abort();
      }),
    ];
    return () => {
      for (const s of subs) s.then((off: () => void) => off()).catch(() => {});
    };
  }, [close]);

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
      const kind = coreErrorKind(text);
      if (kind === "notLoggedIn")
        dispatchDialog({ type: "open", dialog: { kind: "signInPrompt" } });
      else if (kind === "gameRunning") window.alert("ゲームは既に起動しています。");
      else showError(text);
    }
  };

  const onLogin = async () => {
    close("signInPrompt");
    logFrontend("User confirmed login. calling loginMicrosoft...");
    try {
      setSignInUrl(null);
      await loginMicrosoft();
      dispatchDialog({ type: "open", dialog: { kind: "signInWait" } });
    } catch (e) {
      const text = errorText(e);
      logFrontend("loginMicrosoft failed: " + text);
      close("signInWait");
      await closeAuthWindow().catch(() => {});
      showError("認証開始エラー: " + text);
    }
  };

  const onForceStop = async () => {
    close("forceStop");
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
      const cfg = await loadConfig();
      await storeConfig({ ...cfg, modpack_channel: next });
      const update = await updateInTime(next);
      setUpdateAvailable(update === true);
      if (update === null) setNotice("community");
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
    dispatchDialog({ type: "open", dialog: { kind: "notices", first: data.notices[0] } });
  };

  if (!routeDecided)
    return (
      <div className="main-boot" role="status">
        <div className="spinner-large" aria-hidden="true" />
        読み込み中...
      </div>
    );

  return (
    <div className="main-page">
      <main className="main-right">
        {/* First in the document so that Play is among the first Tab stops; the style
            sheet puts it at the bottom. */}
        <footer className="main-bottom">
          {loading ? (
            <div className="main-loading">
              <div className="spinner-large" /> 読み込み中...
            </div>
          ) : (
            <>
              <div className="main-play">
                <PlayButton
                  launch={model}
                  launchingText={launch.text}
                  channel={channel}
                  updateAvailable={updateAvailable}
                  loading={loading}
                  onPlay={onPlay}
                  onForceStop={() =>
                    dispatchDialog({ type: "open", dialog: { kind: "forceStop" } })
                  }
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
        <header className="main-top">
          <StatusLine online={data.online} address={SERVER_HOSTS[channel]} />
          <TopMenu
            launching={launching}
            ready={model.state === "ready"}
            latestVersion={version.info?.latest_version ?? null}
            onOpenUpdate={version.open}
          />
        </header>
        {notice && (
          <p className="main-notice" role="status" data-testid="community-notice">
            {NOTICES[notice]}
          </p>
        )}
        <MapView origin={MAP_ORIGINS[channel]} secondary={SECONDARY_MAP_URL} />
      </main>
      <aside className="main-left">
        <FallbackImage
          className="main-logo"
          src={COMMUNITY_LOGO}
          fallback={BUNDLED_LOGO}
          alt="molvarin！"
        />
        <ChatPanel chat={data.chat} launching={launching} />
      </aside>
      {dialog.kind === "error" && <ErrorDialog text={dialog.text} onClose={() => close("error")} />}
      {dialog.kind === "signInPrompt" && (
        <SignInPrompt onCancel={() => close("signInPrompt")} onConfirm={onLogin} />
      )}
      {dialog.kind === "forceStop" && (
        <ForceStopDialog onCancel={() => close("forceStop")} onConfirm={onForceStop} />
      )}
      {dialog.kind === "linkComplete" && (
        <LinkCompleteNotice onClose={() => close("linkComplete")} />
      )}
      {dialog.kind === "signInWait" && (
        <SignInWait
          url={signInUrl}
          onCancel={() => {
            close("signInWait");
            void cancelSignIn();
          }}
          onReopenFailed={(text) => showError("認証開始エラー: " + text)}
        />
      )}
      {dialog.kind === "migrationWait" && (
        <WaitOverlay title="Webアプリでログインを行ってください" />
      )}
      <NoticeDialog
        open={dialog.kind === "notices"}
        onClose={() => close("notices")}
        notices={data.notices}
        initialNotice={dialog.kind === "notices" ? dialog.first : null}
        readIds={reads.readIds}
        onMarkRead={reads.mark}
      />
      {version.dialog}
    </div>
  );
}
