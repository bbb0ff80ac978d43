// The web-app link client the pages use. Until the shared client is part of the
// project every call fails, so the pages keep the stored link state unchanged.
import { endpoints } from '../../shared/bridge/bridge';

export const linkClientReady = false;
export const WEB_APP_BASE_URL = endpoints.webApp;

export interface LinkStatus {
  ok: true;
  linked: boolean;
  user_id: number | null;
  mc_uuid: string | null;
  [k: string]: unknown;
}

export interface ExchangeResult {
  user_id: number;
  display_name: string | null;
  email: string | null;
  avatar_url: string | null;
  purpose: string | null;
  link_ticket: string | null;
}

const missing = () => Promise.reject('Webアプリ連携は現在利用できません。');

export const createLauncherState = (): string => {
  const bytes = crypto.getRandomValues(new Uint8Array(24));
  return btoa(String.fromCharCode(...bytes)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
};
export const waitForLauncherExchange = (_state: string, _signal: AbortSignal): Promise<ExchangeResult> => missing();
export const completeLauncherMinecraftLink = (_ticket: string, _token: string): Promise<unknown> => missing();
export const completeLauncherMinecraftTokenUnlink = (_token: string): Promise<unknown> => missing();
export const fetchLauncherMinecraftLinkStatus = (_token: string): Promise<LinkStatus> => missing();
export const applyLauncherMinecraftLinkStatusToConfig = (s: Record<string, any>, _status: LinkStatus) => s;
export const normalizeAvatarUrl = (v: unknown): string | null =>
  typeof v === 'string' && /^https?:\/\//i.test(v.trim()) ? v.trim() : null;
