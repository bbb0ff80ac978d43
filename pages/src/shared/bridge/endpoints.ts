import type { MolvarinEndpoints } from "./molvarin";

/**
 * The addresses the pages use, by the page keys of the core's endpoint list
 * (core/support/endpoints/endpoint_list.hpp); pages/contract holds the two together.
 */
export const ENDPOINT_KEYS = [
  "storage",
  "community",
  "webApp",
  "defaultServer",
  "betaServer",
  "eventServer",
  "map",
  "testMap",
  "secondaryMap",
  "avatar",
  "social",
  "video",
] as const;

export type EndpointKey = (typeof ENDPOINT_KEYS)[number];
export type Endpoints = Record<EndpointKey, string>;

// Compiled-in defaults: the page build takes them from the endpoint list.
export const defaultEndpoints: Readonly<Endpoints> = Object.fromEntries(
  ENDPOINT_KEYS.map((key) => [key, __MOLVARIN_ENDPOINTS__[key] ?? ""]),
) as Endpoints;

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
