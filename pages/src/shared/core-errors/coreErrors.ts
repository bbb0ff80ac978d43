// How the pages read a rejection: the core rejects with its error string itself, and
// the pages react to a few of those strings. Every such reaction is a row of the table
// below; no other text of the core may contain a row's substring.

/** The text of a rejection: the core's string as it is, an Error's message, anything else as text. */
export function errorText(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

export type CoreErrorKind = "notLoggedIn" | "gameRunning" | "worldBusy";

export interface CoreErrorRow {
  kind: CoreErrorKind;
  /** What the pages look for in the error text. */
  substring: string;
  /** The core's own texts the row stands for, exactly as the core writes them. */
  coreTexts: string[];
}

export const CORE_ERROR_TABLE: readonly CoreErrorRow[] = [
  // launch_game and upload_skin without an account record: the main page offers the sign-in.
  { kind: "notLoggedIn", substring: "Not logged in", coreTexts: ["Not logged in"] },
  // launch_game while the game's lock is held: the main page says the game already runs.
  {
    kind: "gameRunning",
    substring: "already running",
    coreTexts: ["Game is already running (PID Locked)"],
  },
  // A world backup or restore while the game runs: the settings page says so in Japanese.
  {
    kind: "worldBusy",
    substring: "a world while the game is running",
    coreTexts: [
      "Cannot back up a world while the game is running",
      "Cannot restore a world while the game is running",
    ],
  },
];

/** The reaction a core error asks for, or null for an error shown as it is. */
export function coreErrorKind(e: unknown): CoreErrorKind | null {
  const text = errorText(e);
  return CORE_ERROR_TABLE.find((row) => text.includes(row.substring))?.kind ?? null;
}

/** A cancelled web request or link wait, which the pages pass over silently. */
export function isAbort(e: unknown): boolean {
  return (e instanceof Error && e.name === "AbortError") || errorText(e).includes("aborted");
}
