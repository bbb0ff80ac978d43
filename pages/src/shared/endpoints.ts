import type { MolvarinEndpoints } from "./bridge/molvarin";

// Compiled-in defaults; the build takes them from the CMake endpoint cache variables.
export const defaultEndpoints = {
  storage: __MOLVARIN_STORAGE_URL__,
  community: __MOLVARIN_COMMUNITY_URL__,
  webApp: __MOLVARIN_WEBAPP_URL__,
  defaultServer: __MOLVARIN_DEFAULT_SERVER__,
  betaServer: __MOLVARIN_BETA_SERVER__,
  eventServer: __MOLVARIN_EVENT_SERVER__,
  map: __MOLVARIN_MAP_URL__,
  testMap: __MOLVARIN_TEST_MAP_URL__,
  secondaryMap: __MOLVARIN_SECONDARY_MAP_URL__,
  avatar: __MOLVARIN_AVATAR_URL__,
  social: __MOLVARIN_SOCIAL_URL__,
  video: __MOLVARIN_VIDEO_URL__,
} as const;

export type Endpoints = { -readonly [K in keyof typeof defaultEndpoints]: string };

function trimSlash(url: string): string {
  return url.replace(/\/+$/, "");
}

/** The launcher's addresses where given, the compiled-in defaults for the rest. */
export function resolveEndpoints(given: MolvarinEndpoints | undefined): Endpoints {
  const out = { ...defaultEndpoints } as Endpoints;
  for (const key of Object.keys(out) as (keyof Endpoints)[]) {
    const value = given?.[key];
    if (typeof value === "string" && value.trim() !== "") out[key] = trimSlash(value.trim());
  }
  return out;
}
