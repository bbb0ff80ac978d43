import type { MolvarinEndpoints } from "./bridge/molvarin";

// Compiled-in defaults; the build takes them from the CMake endpoint cache variables.
export const defaultEndpoints = {
  storage: __MOLVARIN_STORAGE_URL__,
  community: __MOLVARIN_COMMUNITY_URL__,
  webApp: __MOLVARIN_WEBAPP_URL__,
  social: "https://x.com/molvarin_net",
  video: "https://www.youtube.com/@molvarin",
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
