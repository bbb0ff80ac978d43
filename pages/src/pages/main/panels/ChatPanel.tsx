import { Icon } from "../../../shared/icons/icons";
import { useState } from "react";
import { formatTimeOfDay } from "../../../shared/format/dateTime";
import { visibleChat, type ChatLine } from "../panelRules";

export function ChatPanel({ chat, launching }: { chat: ChatLine[]; launching: boolean }) {
  const [search, setSearch] = useState("");
  const [newestFirst, setNewestFirst] = useState(true);
  const shown = visibleChat(chat, search, newestFirst);
  return (
    <section className="chat-panel card" data-testid="chat-panel">
      <header className="chat-head">
        <h3>チャット</h3>
        <input
          className="input"
          placeholder="検索..."
          value={search}
          disabled={launching}
          onChange={(e) => setSearch(e.target.value)}
        />
        <button
          className="chat-sort"
          type="button"
          disabled={launching}
          title={newestFirst ? "古い順" : "新しい順"}
          onClick={() => setNewestFirst((v) => !v)}
        >
          <Icon name="sort" />
        </button>
      </header>
      <div className="chat-lines">
        {chat.length === 0 ? (
          <p className="chat-empty">チャット履歴がありません</p>
        ) : (
          shown.map((c, i) => (
            <div className="chat-line" key={`${c.timestamp}-${i}`}>
              <span className="chat-time">{formatTimeOfDay(c.timestamp)}</span> <b>{c.username}:</b>{" "}
              <span>{c.message}</span>
            </div>
          ))
        )}
      </div>
    </section>
  );
}
