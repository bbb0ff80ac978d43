// The lines the sidecar program writes, as the core forwards them in "sidecar-message".
// Each is checked by shape, as command replies are: a line whose members have the wrong
// types is no message at all, so handlers never work on a malformed member.
import {
  isAny,
  isBoolean,
  isNumber,
  isObject,
  isString,
  nullable,
  shape,
  type Check,
} from "../bridge/checks";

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
  | { type: "error"; message: string }
  // The sign-in page the sidecar sent the browser to, to open again or copy.
  | { type: "login_started"; cmd: "login"; url: string };

const optional =
  <T>(check: Check<T>): Check<T | undefined> =>
  (v): v is T | undefined =>
    v === undefined || check(v);

const optionalObjectOf = (members: Record<string, Check<unknown>>) =>
  optional(shape<Record<string, unknown>>(members));

const isSignInData = shape<SignInData>({
  mclc: optionalObjectOf({ access_token: optional(isString) }),
  profile: optionalObjectOf({ id: optional(isString), name: optional(isString) }),
});

// One check per kind of line, keyed by type (and by cmd for "success").
const SUCCESS: Record<string, Check<unknown>> = {
  login: shape({ data: isSignInData }),
  launch: isAny,
  status: shape({ data: shape({ running: optional(isBoolean) }) }),
};
const BY_TYPE: Record<string, Check<unknown>> = {
  success: (v): v is unknown => isObject(v) && isString(v.cmd) && (SUCCESS[v.cmd]?.(v) ?? false),
  token_update: shape({ data: isSignInData }),
  progress: shape({ data: shape({ current: isNumber, total: isNumber }) }),
  game_pid: shape({ pid: isNumber }),
  game_log: shape({ stream: isString, line: isString }),
  game_exited: shape({ code: nullable(isNumber), signal: optional(isNumber) }),
  error: shape({ message: optional(isString) }),
  login_started: shape({ url: (v): v is string => isString(v) && /^https?:\/\/\S+$/.test(v) }),
};

/** A payload that is JSON text is read first; null when it is no message of a known shape. */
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
  const check = BY_TYPE[value.type];
  return check && check(value) ? (value as unknown as SidecarMessage) : null;
}
