// The community's fixed addresses shown and probed by the main page.
import type { Channel } from "../../shared/config/config";

export const SERVER_HOSTS: Record<Channel, string> = {
  stable: "play.molvarin.net",
  beta: "test.molvarin.net",
  event: "event.molvarin.net",
};

const MAIN_MAP = "https://map.molvarin.net/";
const TEST_MAP = "https://map-test.molvarin.net/";

export const MAP_ORIGINS: Record<Channel, string> = {
  stable: MAIN_MAP,
  beta: TEST_MAP,
  event: MAIN_MAP,
};

export const SECONDARY_MAP_URL = "https://molvarin.net/map";
