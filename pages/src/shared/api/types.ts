// Records the core's commands answer with.
import {
  isBoolean,
  isNumber,
  isObject,
  isString,
  nullable,
  shape,
  type Check,
} from "../bridge/checks";

export interface Notice {
  id: string;
  title: string;
  bodyHtml: string;
  date: string;
}

export interface ChatMessage {
  username: string;
  message: string;
  timestamp: string;
}

export interface EventModeState {
  enabled: boolean;
  title: string;
  description: string;
  reason: string;
  start_at: string | null;
  end_at: string | null;
}

export interface AuthConfig {
  access_token: string;
  player_name: string;
  player_uuid: string;
}

export interface GameStatus {
  running: boolean;
  pid?: number | null;
}

/** The sign-in start reply; its members differ between the core and the mock. */
export type LoginStartResponse = Record<string, unknown>;

export const isNotice = shape<Notice>({
  id: isString,
  title: isString,
  bodyHtml: isString,
  date: isString,
});
export const isChatMessage = shape<ChatMessage>({
  username: isString,
  message: isString,
  timestamp: isString,
});
export const isEventModeState = shape<EventModeState>({
  enabled: isBoolean,
  title: isString,
  description: isString,
  reason: isString,
  start_at: nullable(isString),
  end_at: nullable(isString),
});
export const isAuthConfig = shape<AuthConfig>({
  access_token: isString,
  player_name: isString,
  player_uuid: isString,
});
export const isGameStatus: Check<GameStatus> = (v): v is GameStatus =>
  isObject(v) && isBoolean(v.running) && (v.pid === undefined || v.pid === null || isNumber(v.pid));
export const isLoginStart: Check<LoginStartResponse> = (v): v is LoginStartResponse => isObject(v);
