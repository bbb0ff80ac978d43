// Page-side client of the community web application's account link.
import { withDefaults, type LinkDeps } from "./deps";

export { normalizeAvatarUrl } from "./avatar";
export { createLauncherState } from "./state";
export { waitForLauncherExchange, parseExchangeResult, type ExchangeResult } from "./exchange";
export {
  completeLauncherMinecraftLink,
  completeLauncherMinecraftTokenUnlink,
  fetchLauncherMinecraftLinkStatus,
  parseLinkStatus,
  linkedPlayer,
  type LinkStatus,
} from "./account";
export { applyLauncherMinecraftLinkStatusToConfig } from "./config";
export type { LinkDeps } from "./deps";

export const LINK_PURPOSE = "minecraft_link_migration";

/** The start page a link attempt opens in the auth window (mobile mode). */
export function launcherStartUrl(state: string, deps?: Partial<LinkDeps>): string {
  const base = withDefaults(deps).webAppBase;
  return `${base}/auth/launcher/start?state=${encodeURIComponent(state)}&purpose=${LINK_PURPOSE}`;
}
