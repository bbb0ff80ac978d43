import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate, useSearchParams } from "react-router-dom";
import { getGameLog, getLauncherLog } from "../../shared/api/api";
import { errorText } from "../../shared/core-errors/coreErrors";
import { ErrorMessage } from "../../shared/errors/ErrorMessage";
import "./logs.css";

type LogKind = "launcher" | "game";

// The core answers a missing log with this text as its value.
const NO_LOG = "Log file not found";
const LOADING = "読み込み中...";
const MISSING: Record<LogKind, string> = {
  launcher: "ランチャーのログはまだありません。",
  game: "Minecraft のログはまだありません。ゲームを一度起動すると作成されます。",
};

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
    setText(LOADING);
    try {
      const log = await (which === "launcher" ? getLauncherLog() : getGameLog());
      if (id === request.current) setText(log === NO_LOG ? MISSING[which] : log);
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
          <p className="logs-failure-title">ログを読み込めませんでした。</p>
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
      <footer className="logs-footer">
        <span className="logs-copied" role="status">
          {copied ? "ログをコピーしました" : ""}
        </span>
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
