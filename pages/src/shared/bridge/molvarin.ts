// The object the launcher's window defines in our own top frame before any page script runs.

export interface MolvarinEvent<P = unknown> {
  event: string;
  payload: P;
}

export type UnlistenFn = () => void;

/** Page-side base addresses (no trailing slash). Any member may be missing. */
export interface MolvarinEndpoints {
  storage?: string;
  community?: string;
  webApp?: string;
  defaultServer?: string;
  betaServer?: string;
  eventServer?: string;
  map?: string;
  testMap?: string;
  secondaryMap?: string;
  avatar?: string;
  social?: string;
  video?: string;
  [name: string]: string | undefined;
}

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
