// The community's addresses shown and probed by the main page, as the window hands them
// over (the compiled-in defaults outside the launcher).
import { endpoints } from "../../shared/bridge/bridge";
import type { Channel } from "../../shared/config/config";

export const SERVER_HOSTS: Record<Channel, string> = {
  stable: endpoints.defaultServer,
  beta: endpoints.betaServer,
  event: endpoints.eventServer,
};

export const MAP_ORIGINS: Record<Channel, string> = {
  stable: endpoints.map,
  beta: endpoints.testMap,
  event: endpoints.map,
};

export const SECONDARY_MAP_URL = endpoints.secondaryMap;

/** The pack's logo as the community publishes it; the bundled one when it cannot load. */
export const COMMUNITY_LOGO = `${endpoints.community}/launcher/logo.png`;
export const BUNDLED_LOGO = "/molvarin_logo.png";
