// Per-channel panel data: server status, notices and chat, the 30 s chat poll and the
// server status probe, repeated while the main page is shown.
import { useCallback, useEffect, useRef, useState } from "react";
import { checkServerStatus, getChatHistory, getNoticesFromDb } from "../../shared/api/api";
import { withDeadline } from "../../shared/timing/deadline";
import { probeLoop } from "../../shared/timing/probeLoop";
import { chatSource } from "./channel";
import { SERVER_HOSTS } from "./community";
import type { Channel } from "../../shared/config/config";
import type { ChatLine } from "./panelRules";
import type { NoticeItem } from "../../shared/notice/noticeList";

/** How long the notices and the chat may take at start-up before the page goes on without them. */
export const PANEL_DEADLINE_MS = 4000;
/** The server status is asked again this long after each answer. */
export const STATUS_INTERVAL_MS = 45_000;

export function useChannelData() {
  const [online, setOnline] = useState(false);
  const [notices, setNotices] = useState<NoticeItem[]>([]);
  const [chat, setChat] = useState<ChatLine[]>([]);

  /** Resolves to whether both lists came; a list that did not keeps what was shown. */
  const load = useCallback(async (channel: Channel): Promise<boolean> => {
    const [n, c] = await Promise.allSettled([
      withDeadline(getNoticesFromDb(), PANEL_DEADLINE_MS, "get_notices_from_db"),
      withDeadline(getChatHistory(chatSource(channel)), PANEL_DEADLINE_MS, "get_chat_history"),
    ]);
    if (n.status === "fulfilled") setNotices(n.value);
    else console.error(n.reason);
    if (c.status === "fulfilled") setChat(c.value);
    else console.error(c.reason);
    return n.status === "fulfilled" && c.status === "fulfilled";
  }, []);

  return { online, setOnline, notices, chat, setChat, load };
}

// Asks whether the channel's server is up at once, on every channel change and every
// STATUS_INTERVAL_MS while the page is shown; a probe still running is never doubled.
export function useServerStatus(channel: Channel, setOnline: (on: boolean) => void) {
  const host = useRef(SERVER_HOSTS[channel]);
  host.current = SERVER_HOSTS[channel];
  const loop = useRef<ReturnType<typeof probeLoop> | null>(null);
  useEffect(() => {
    let alive = true;
    loop.current = probeLoop(() => {
      const asked = host.current;
      return checkServerStatus(asked).then(
        (ok) => alive && asked === host.current && setOnline(ok),
        () => alive && asked === host.current && setOnline(false),
      );
    }, STATUS_INTERVAL_MS);
    return () => {
      alive = false;
      loop.current?.stop();
    };
  }, [setOnline]);
  useEffect(() => {
    loop.current?.restart();
  }, [channel]);
}

// Fetches the channel's chat at once and every 30 s while the page shows it.
export function useChatPoll(channel: Channel, active: boolean, setChat: (c: ChatLine[]) => void) {
  useEffect(() => {
    if (!active) return;
    let alive = true;
    const fetchChat = () =>
      getChatHistory(chatSource(channel)).then(
        (c) => alive && setChat(c),
        (e: unknown) => console.error(e),
      );
    void fetchChat();
    const id = window.setInterval(() => void fetchChat(), 30_000);
    return () => {
      alive = false;
      window.clearInterval(id);
    };
  }, [channel, active, setChat]);
}
