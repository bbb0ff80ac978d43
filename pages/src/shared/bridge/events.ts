// Every event the core sends the pages, with its payload as the core writes it. Payloads
// cross the bridge unchecked: handlers still read them through their parse functions.

/** The stages of a modpack install the core reports. */
export type CoreInstallStage = "download" | "reconnecting" | "unpack" | "java" | "loader";

export interface CoreEvents {
  /** Each line the sidecar writes on standard output. */
  "sidecar-ping": "ping";
  /** A sidecar line: its JSON value (a SidecarMessage), or the text when it is no JSON. */
  "sidecar-message": unknown;
  /** A line of the sidecar's standard error, or the reader's own failure. */
  "sidecar-error": string;
  "sidecar-terminated": { code: number | null; signal: number | null };
  /** The sign-in window was closed (by the player or by close_auth_window). */
  "auth-window-closed": null;
  /**
   * download_modpack's progress, at most about ten a second. "reconnecting" (sent
   * each time a download is tried again) adds attempt, attempts and reason.
   */
  "modpack-install-progress": {
    stage: CoreInstallStage;
    done: number;
    total: number;
    attempt?: number;
    attempts?: number;
    reason?: string;
  };
  /** verify_modpack's progress: files checked ("verify"), then bytes fetched ("download"). */
  "modpack-verify-progress": {
    stage: "verify" | "download";
    done: number;
    total: number;
  };
  "launcher-update-progress": {
    status: "starting" | "downloading" | "complete";
    progress: number;
    [member: string]: unknown;
  };
  /** A world backup or restore started from the settings page, at most about ten a second. */
  "world-backup-progress": {
    world: string;
    stage: "backup" | "restore";
    done: number;
    total: number;
  };
  /** A game that ended on its own with an error: read through readGameCrash. */
  "game-crashed": unknown;
}

export type CoreEventName = keyof CoreEvents;

export type CoreEvent = {
  [K in CoreEventName]: { event: K; payload: CoreEvents[K] };
}[CoreEventName];
