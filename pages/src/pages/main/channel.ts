// Which release channel the main page may start on, and the chat source of each.
import type { Channel } from "../../shared/config/config";

export interface SettledChannel {
  channel: Channel;
  // The stored value differs and has to be written back.
  changed: boolean;
}

// "beta" needs a linked web-app account and "event" an open event; anything else is "stable".
export function settleChannel(
  stored: unknown,
  webLinked: boolean,
  eventEnabled: boolean,
): SettledChannel {
  const wanted = (typeof stored === "string" ? stored : "stable").toLowerCase();
  let channel: Channel = "stable";
  if (wanted === "beta" && webLinked) channel = "beta";
  else if (wanted === "event" && eventEnabled) channel = "event";
  return { channel, changed: channel !== stored };
}

const CHAT_SOURCES: Record<Channel, string> = { stable: "main", beta: "test", event: "event" };

export function chatSource(channel: Channel): string {
  return CHAT_SOURCES[channel];
}
