// The lines the sidecar program writes, as the core forwards them in "sidecar-message".
import { isObject } from "../bridge/checks";

/** What a finished sign-in hands over: the launch account ("mclc") and the game profile. */
export interface SignInData {
  mclc?: { access_token?: string; uuid?: string; name?: string; [member: string]: unknown };
  profile?: { id?: string; name?: string; [member: string]: unknown };
  [member: string]: unknown;
}

// The same messages and members as the core's sidecar protocol (pages/contract holds
// them together); `signal` comes only when the game ended by a signal.
export type SidecarMessage =
  | { type: "success"; cmd: "login"; data: SignInData }
  | { type: "success"; cmd: "launch" }
  | { type: "success"; cmd: "status"; data: { running: boolean } }
  | { type: "token_update"; data: SignInData }
  | { type: "progress"; data: { current: number; total: number } }
  | { type: "game_pid"; pid: number }
  | { type: "game_log"; stream: string; line: string }
  | { type: "game_exited"; code: number | null; signal?: number }
  | { type: "error"; message: string };

/** A payload that is JSON text is read first; null when it is no message object. */
export function parseSidecarMessage(payload: unknown): SidecarMessage | null {
  let value = payload;
  if (typeof value === "string") {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  if (!isObject(value) || typeof value.type !== "string") return null;
  // Members a handler reads are checked there: a malformed member must not break the page.
  return value as unknown as SidecarMessage;
}
