// Per-channel panel data: server status, notices and chat, plus the 30 s chat poll.
import { useCallback, useEffect, useState } from "react";
import { checkServerStatus, getChatHistory, getNoticesFromDb } from "../../shared/api/api";
import { chatSource } from "./channel";
import { SERVER_HOSTS } from "./community";
import type { Channel } from "../../shared/config/config";
import type { ChatLine } from "./panelRules";
import type { NoticeItem } from "../../shared/notice/noticeList";

const list = <T>(p: Promise<unknown>): Promise<T[]> =>
  p.then(
    (v) => (Array.isArray(v) ? (v as T[]) : []),
    () => [],
  );

export function useChannelData() {
  const [online, setOnline] = useState(false);
  const [notices, setNotices] = useState<NoticeItem[]>([]);
  const [chat, setChat] = useState<ChatLine[]>([]);

  const load = useCallback(async (channel: Channel) => {
    try {
      checkServerStatus(SERVER_HOSTS[channel]).then(
        (ok: unknown) => setOnline(ok === true),
        () => setOnline(false),
      );
      const [n, c] = await Promise.all([
        // Without a keyword: the core then asks for the latest notices unfiltered.
        list<NoticeItem>(getNoticesFromDb(undefined as unknown as string)),
        list<ChatLine>(getChatHistory(chatSource(channel))),
      ]);
      setNotices(n);
      setChat(c);
    } catch (e) {
      console.error(e);
    }
  }, []);

  return { online, notices, chat, setChat, load };
}

// Fetches the channel's chat at once and every 30 s while the page shows it.
export function useChatPoll(channel: Channel, active: boolean, setChat: (c: ChatLine[]) => void) {
  useEffect(() => {
    if (!active) return;
    let alive = true;
    const fetchChat = () =>
      getChatHistory(chatSource(channel)).then(
        (c: unknown) => alive && setChat(Array.isArray(c) ? (c as ChatLine[]) : []),
        (e: unknown) => console.error(e),
      );
    fetchChat();
    const id = window.setInterval(fetchChat, 30_000);
    return () => {
      alive = false;
      window.clearInterval(id);
    };
  }, [channel, active, setChat]);
}
