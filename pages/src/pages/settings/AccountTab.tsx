import { Icon } from "../../shared/icons/icons";
import { endpoints } from "../../shared/bridge/bridge";
import { FallbackImage } from "../../shared/pictures/FallbackImage";
import { WaitingScreen } from "../../shared/waiting/WaitingScreen";
import { useEffect, useRef, useState } from "react";
import { closeAuthWindow, logFrontend, loginMicrosoft } from "../../shared/api/api";
import { listen } from "../../shared/bridge/bridge";
import { normalizeAvatarUrl } from "../../shared/link";
import { parseSidecarMessage } from "../../shared/sidecar/messages";
import { finishSignIn } from "../../shared/sidecar/signIn";
import { cancelSignIn, SignInWait } from "../../shared/sidecar/SignInWait";
import { errorText } from "../../shared/core-errors/coreErrors";
import {
  gameLogout,
  linkAccount,
  MISMATCH,
  requireToken,
  unlinkGame,
  webLogout,
  type FlowContext,
} from "./accountFlows";
import type { ConfirmRequest } from "./SettingsDialogs";
import { Section } from "./Section";
import type { Account, LauncherConfig } from "../../shared/config/config";
import { linkView, normalizeId } from "./settingsRules";
import { SkinUpload } from "./SkinUpload";

export interface AccountTabProps {
  copy: LauncherConfig;
  account: Account | null;
  setAccount: (a: Account | null) => void;
  ctx: FlowContext;
  confirm: (request: ConfirmRequest | null) => void;
  busy: boolean;
  setBusy: (b: boolean) => void;
  abortRef: React.MutableRefObject<AbortController | null>;
}

/** The head pictures of game accounts, as the window hands them over. */
export const AVATAR_ORIGIN = endpoints.avatar;
const DEFAULT_HEAD = "/default_head.png";

export function AccountTab(p: AccountTabProps) {
  const { copy, account, ctx } = p;
  const [signingIn, setSigningIn] = useState(false);
  const [signInUrl, setSignInUrl] = useState<string | null>(null);
  const view = linkView(copy, account);
  const setAccountRef = useRef(p.setAccount);
  setAccountRef.current = p.setAccount;
  const ctxRef = useRef(ctx);
  ctxRef.current = ctx;

  useEffect(() => {
    const onMessage = async (payload: unknown) => {
      const m = parseSidecarMessage(payload);
      if (!m) return;
      if (m.type === "success" && m.cmd === "login") {
        await finishSignIn(m.data, {
          saveFailed: (text) => {
            ctxRef.current.showError("ログイン保存エラー: " + text);
            setSigningIn(false);
          },
          signedIn: (account) => {
            setAccountRef.current(account);
            setSigningIn(false);
          },
        });
      } else if (m.type === "login_started") {
        setSignInUrl(m.url);
      } else if (m.type === "error") {
        logFrontend("[Settings] Sidecar reported error: " + m.message);
        ctxRef.current.showError(String(m.message ?? ""));
        setSigningIn(false);
        await closeAuthWindow().catch(() =>
          console.error("[Settings] Failed to close auth window after error (sidecar-message)"),
        );
      }
    };
    const onStderr = async (line: string) => {
      logFrontend("[Settings] Sidecar stderr: " + line);
      ctxRef.current.showError("Sidecar Internal Error: " + line);
      setSigningIn(false);
      await closeAuthWindow().catch(() =>
        console.error("[Settings] Failed to close auth window after error (sidecar-error)"),
      );
    };
    const subs = [
      listen("sidecar-message", (e) => void onMessage(e.payload)),
      listen("sidecar-error", (e) => void onStderr(e.payload)),
      listen("auth-window-closed", () => {
        setSigningIn(false);
        p.abortRef.current?.abort();
        p.setBusy(false);
      }),
    ];
    return () => {
      p.abortRef.current?.abort();
      for (const s of subs) s.then((off: () => void) => off()).catch(() => {});
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const signIn = async () => {
    logFrontend("User confirmed login. calling loginMicrosoft...");
    try {
      setSignInUrl(null);
      await loginMicrosoft();
      setSigningIn(true);
    } catch (e) {
      logFrontend("loginMicrosoft failed: " + errorText(e));
      setSigningIn(false);
      await closeAuthWindow().catch(() =>
        console.error("Failed to close auth window after error (sidecar-message)"),
      );
      ctx.showError(errorText(e));
    }
  };

  const startLink = async () => {
    if (p.busy) return;
    const token = requireToken(ctx);
    if (!token) return;
    const controller = new AbortController();
    p.abortRef.current = controller;
    p.setBusy(true);
    try {
      await linkAccount(ctx, token, controller.signal);
    } finally {
      p.setBusy(false);
      if (p.abortRef.current === controller) p.abortRef.current = null;
    }
  };

  const askGameLogout = () =>
    p.confirm({
      ...(view.matching
        ? {
            title: "Minecraftログアウト確認",
            message:
              "Minecraftからログアウトすると、このランチャー上のMinecraft連携状態は未連携になります。",
            second:
              "Webアプリ連携は解除しません。再ログイン後に現在のMinecraftアカウントで再度連携してください。",
          }
        : {
            title: "ログアウト確認",
            message: "本当にログアウトしますか？",
            second: "保存されたアカウント情報は削除されます。",
          }),
      confirmLabel: "ログアウト",
      destructive: true,
      onConfirm: async () => {
        try {
          await gameLogout(ctx);
          p.setAccount(null);
          p.confirm(null);
          ctx.showInfo("ログアウトしました。");
        } catch (e) {
          window.alert("ログアウトエラー: " + errorText(e));
        }
      },
    });

  const askWebLogout = () =>
    p.confirm({
      title: "Webアプリログアウト確認",
      message: "Webアプリからログアウトしますか？",
      second:
        "ランチャーに保存されたWebアカウント情報だけを削除します。サーバー上のMinecraft連携は解除しません。",
      confirmLabel: "ログアウト",
      destructive: true,
      onConfirm: async () => {
        try {
          await webLogout(ctx);
          p.confirm(null);
          ctx.showInfo("Webアプリからログアウトしました。");
        } catch (e) {
          ctx.showError("Webアプリログアウトに失敗しました: " + errorText(e));
        }
      },
    });

  const askUnlink = () =>
    p.confirm({
      title: "Minecraft連携解除確認",
      message: "Webアプリと現在のMinecraftアカウントの連携を解除しますか？",
      second:
        "Webアプリのログイン情報はランチャーに残ります。解除後に必要であれば再度連携してください。",
      confirmLabel: "Minecraft連携を解除",
      destructive: true,
      onConfirm: async () => {
        if (p.busy) return;
        const token = requireToken(ctx, "Minecraft連携解除");
        if (!token) return p.confirm(null);
        const own = normalizeId(account?.player_uuid);
        const linked = normalizeId(copy.web_minecraft_player_uuid);
        p.confirm(null);
        if (!own || !linked || own !== linked) return ctx.showError(MISMATCH);
        p.setBusy(true);
        try {
          await unlinkGame(ctx, token);
        } finally {
          p.setBusy(false);
        }
      },
    });

  const avatar = normalizeAvatarUrl(copy.web_linked_avatar_url);
  const mcLine = view.matching
    ? copy.web_minecraft_player_name || "連携済み"
    : view.relinkNeeded
      ? "再連携が必要"
      : "未連携";
  const indicator = view.matching ? "連携済み" : view.relinkNeeded ? "再連携が必要" : "未連携";

  return (
    <>
      <Section label="現在のアカウント">
        {account?.player_uuid ? (
          <div className="card acc-card" data-testid="game-account">
            <FallbackImage
              className="acc-head"
              src={`${AVATAR_ORIGIN}/helm/${account.player_uuid}/100.png`}
              fallback={DEFAULT_HEAD}
              alt="Skin"
              width={80}
              height={80}
            />
            <div className="acc-name">{account.player_name}</div>
            <button className="btn btn-danger" onClick={askGameLogout}>
              ログアウト
            </button>
          </div>
        ) : (
          <div className="card acc-card">
            <span>ログインしていません</span>
            <button className="btn btn-primary" onClick={signIn}>
              Microsoft アカウントでログイン
            </button>
          </div>
        )}
      </Section>
      <div
        className={view.matching ? "acc-indicator on" : "acc-indicator"}
        aria-label={
          view.matching
            ? "WebアプリとMinecraftアカウントは連携済みです"
            : "WebアプリとMinecraftアカウントは未連携です"
        }
      >
        <span className="acc-line" /> <Icon name="link" /> {indicator} <span className="acc-line" />
      </div>
      <Section label="Webアプリ連携">
        {view.webLinked ? (
          <div className="card acc-card acc-web">
            {avatar ? (
              <img
                className="acc-avatar"
                src={avatar}
                alt=""
                referrerPolicy="no-referrer"
                width={72}
                height={72}
              />
            ) : (
              <div className="acc-avatar acc-initial">
                {(copy.web_linked_display_name || "?").slice(0, 1)}
              </div>
            )}
            <div className="acc-web-text">
              <div className="acc-name-sm">
                {copy.web_linked_display_name || "連携済みアカウント"}
              </div>
              <div className="set-muted">{copy.web_linked_email || "(メール未取得)"}</div>
              <div style={view.matching ? undefined : { color: "#b45309", fontWeight: 700 }}>
                Minecraft: {mcLine}
              </div>
              {!view.matching && (
                <p className="set-muted">
                  {account?.player_uuid
                    ? "Webアカウント連携は残っていますが、現在のMinecraftアカウントとは連携されていません。現在のMinecraftアカウントで再度連携してください。"
                    : "Webアカウント連携は残っていますが、Minecraftアカウント連携は有効ではありません。先にMinecraftへログインしてから再度連携してください。"}
                </p>
              )}
              <div className="set-row">
                {view.matching ? (
                  <button className="btn btn-danger" disabled={p.busy} onClick={askUnlink}>
                    {p.busy ? "処理中..." : "Minecraft連携を解除"}
                  </button>
                ) : (
                  <button className="btn btn-primary" disabled={p.busy} onClick={startLink}>
                    {p.busy ? "連携中..." : "再度連携する"}
                  </button>
                )}
                <button className="btn btn-danger" disabled={p.busy} onClick={askWebLogout}>
                  ログアウト
                </button>
              </div>
            </div>
          </div>
        ) : (
          <div className="card acc-card">
            <span>Webアプリと連携していません</span>
            <button className="btn btn-primary" disabled={p.busy} onClick={startLink}>
              {p.busy ? "連携中..." : "Webアプリ連携ログイン"}
            </button>
          </div>
        )}
      </Section>
      {account?.player_uuid && <SkinUpload />}
      {signingIn && (
        <SignInWait
          url={signInUrl}
          testId="account-overlay"
          onCancel={() => {
            setSigningIn(false);
            void cancelSignIn();
          }}
          onReopenFailed={(text) => {
            setSigningIn(false);
            ctx.showError(text);
          }}
        />
      )}
      {p.busy && <Overlay title="Webアプリでログインを行ってください" />}
    </>
  );
}

function Overlay({ title }: { title: string }) {
  return <WaitingScreen title={title} testId="account-overlay" />;
}
