// The object the launcher's window defines in our own top frame before any page script runs.
import type { EndpointKey } from "./endpoints";

export interface MolvarinEvent<P = unknown> {
  event: string;
  payload: P;
}

export type UnlistenFn = () => void;

/** Base addresses (no trailing slash) by the endpoint list's page keys; any may be missing. */
export type MolvarinEndpoints = { [K in EndpointKey]?: string } & {
  [name: string]: string | undefined;
};

export interface MolvarinBridge {
  /** Resolves with the command's value; rejects with the command's error string itself. */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: MolvarinEvent) => void): Promise<UnlistenFn>;
  /** http, https, mailto and tel addresses, to the system's default handler. */
  openExternal(url: string): void | Promise<void>;
  endpoints?: MolvarinEndpoints;
}

declare global {
  interface Window {
    molvarin?: MolvarinBridge;
  }
}
