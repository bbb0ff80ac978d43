// How the pages read a rejection: the core rejects with its error string itself.

/** The text of a rejection: the core's string as it is, an Error's message, anything else as text. */
export function errorText(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

/** A cancelled web request or link wait, which the pages pass over silently. */
export function isAbort(e: unknown): boolean {
  return (e instanceof Error && e.name === "AbortError") || errorText(e).includes("aborted");
}
