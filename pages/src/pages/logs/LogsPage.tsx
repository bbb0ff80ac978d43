import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate, useSearchParams } from "react-router-dom";
import { getGameLog, getLauncherLogFolder, getLauncherLogTail } from "../../shared/api/api";
import { openExternal } from "../../shared/bridge/bridge";
import { errorText } from "../../shared/core-errors/coreErrors";
import { ErrorMessage } from "../../shared/errors/ErrorMessage";
import { shownTail, shownWhole, TAIL_BYTES, type ShownLog } from "./shownLog";
import "./logs.css";

type LogKind = "launcher" | "game";

// The core answers a missing log with this text as its value; the page shows it
// with its Japanese sentence.
const NO_LOG = "Log file not found";
const LOADING = "Loading... 読み込み中...";
const MISSING: Record<LogKind, string> = {
  launcher: `${NO_LOG}\nランチャーのログはまだありません。`,
  game: `${NO_LOG}\nMinecraft のログはまだありません。ゲームを一度起動すると作成されます。`,
};

// The launcher log's end only (its whole file can be long, with lines of any
// length); the game log as the core reads it, shown from its end.
async function readLog(which: LogKind): Promise<ShownLog | null> {
  if (which === "launcher") {
    const tail = await getLauncherLogTail(TAIL_BYTES);
    return tail === NO_LOG ? null : shownTail(tail);
  }
  const whole = await getGameLog();
  return whole === NO_LOG ? null : shownWhole(whole);
}

const TABS: { kind: LogKind; label: string }[] = [
  { kind: "launcher", label: "ランチャーログ" },
  { kind: "game", label: "Minecraftログ" },
];

export function LogsPage() {
  const navigate = useNavigate();
  // "?log=game&at=end" (from the crash dialog) opens the game's log at its newest lines.
  const [query] = useSearchParams();
  const [kind, setKind] = useState<LogKind>(query.get("log") === "game" ? "game" : "launcher");
  const [text, setText] = useState("");
  const [shown, setShown] = useState<ShownLog | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [copied, setCopied] = useState(false);
  const request = useRef(0);
  const view = useRef<HTMLPreElement>(null);
  const toEnd = useRef(query.get("at") === "end");

  useEffect(() => {
    if (loading || text === "" || !toEnd.current || !view.current) return;
    toEnd.current = false;
    view.current.scrollTop = view.current.scrollHeight;
  }, [loading, text]);

  // The crash dialog may send the player here while this page is already shown.
  const asked = query.toString();
  const firstAsked = useRef(asked);
  useEffect(() => {
    if (asked === firstAsked.current) return;
    firstAsked.current = asked;
    if (query.get("at") === "end") toEnd.current = true;
    if (query.get("log") === "game") {
      setKind("game");
      void load("game");
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [asked]);

  useEffect(() => {
    if (!copied) return;
    const id = window.setTimeout(() => setCopied(false), 3000);
    return () => window.clearTimeout(id);
  }, [copied]);

  const load = useCallback(async (which: LogKind) => {
    // Only the newest request may write the text, so a slow earlier one cannot overwrite it.
    const id = ++request.current;
    setLoading(true);
    setFailure(null);
    setShown(null);
    setText(LOADING);
    try {
      const log = await readLog(which);
      if (id === request.current) {
        setShown(log);
        setText(log ? log.text : MISSING[which]);
      }
    } catch (e) {
      console.error("Failed to load log:", e);
      if (id === request.current) {
        setText(errorText(e));
        setFailure(errorText(e));
      }
    } finally {
      if (id === request.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load(kind);
  }, [kind, load]);

  async function openFolder() {
    try {
      openExternal(await getLauncherLogFolder());
    } catch (e) {
      console.error("Failed to open the log folder:", e);
    }
  }

  async function copy() {
    try {
      await navigator.clipboard.writeText(text);
    } catch (e) {
      console.error("Failed to copy log:", e);
      return;
    }
    setCopied(true);
  }

  return (
    <div className="logs-page">
      <header className="logs-header">
        <h1 className="logs-title">トラブルシューティング / ログ</h1>
        <button className="logs-button" onClick={() => navigate("/")}>
          戻る
        </button>
      </header>
      <nav className="logs-tabs" role="tablist">
        {TABS.map((t) => (
          <button
            key={t.kind}
            role="tab"
            aria-selected={kind === t.kind}
            className={kind === t.kind ? "logs-tab logs-tab-active" : "logs-tab"}
            onClick={() => setKind(t.kind)}
          >
            {t.label}
          </button>
        ))}
      </nav>
      {failure !== null ? (
        <div className="logs-view logs-failure" data-testid="log-view" role="alert">
          <p className="logs-failure-title">
            <span lang="en">Failed to load log.</span> ログを読み込めませんでした。
          </p>
          <ErrorMessage text={failure} logsLink={false} />
        </div>
      ) : (
        <pre
          ref={view}
          className="logs-view"
          data-testid="log-view"
          aria-busy={loading}
          tabIndex={0}
        >
          {text}
        </pre>
      )}
      {shown && (shown.earlierHidden || shown.cutLines > 0) && (
        <p className="logs-note" data-testid="log-note">
          {shown.earlierHidden && "ログが長いため、最後の部分だけを表示しています。"}
          {shown.cutLines > 0 && `長い行（${shown.cutLines}行）は途中までを表示しています。`}
          {kind === "launcher" && "全体はログフォルダーの launcher.log で確認できます。"}
        </p>
      )}
      <footer className="logs-footer">
        <span className="logs-copied" role="status">
          {copied ? "ログをコピーしました" : ""}
        </span>
        {kind === "launcher" && (
          <button className="logs-button" onClick={() => void openFolder()}>
            ログフォルダーを開く
          </button>
        )}
        <button className="logs-button" onClick={() => void load(kind)}>
          再読み込み
        </button>
        <button className="logs-button" onClick={() => void copy()}>
          ログをコピー
        </button>
      </footer>
    </div>
  );
}
