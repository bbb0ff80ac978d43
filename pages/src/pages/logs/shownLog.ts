// What the logs page shows of a log: its end only, and no line so long that laying
// it out stalls the page. The whole file stays on disk for the player to open.

/** Bytes of the launcher log's end the page asks for. */
export const TAIL_BYTES = 256 * 1024;
/** Characters of a game log's end the page shows (the core hands the whole file). */
export const TAIL_CHARS = 256 * 1024;
/** The longest line shown whole. */
export const LINE_CHARS = 2000;

export interface ShownLog {
  text: string;
  /** An earlier part of the log is not shown. */
  earlierHidden: boolean;
  /** How many lines are shown cut. */
  cutLines: number;
}

const utf8Length = (s: string) => new TextEncoder().encode(s).length;

function cutLine(line: string): string {
  if (line.length <= LINE_CHARS) return line;
  let end = LINE_CHARS;
  // Never split a surrogate pair.
  const code = line.charCodeAt(end - 1);
  if (code >= 0xd800 && code <= 0xdbff) end--;
  return `${line.slice(0, end)} …（${line.length - end}文字省略）`;
}

function bound(text: string, earlierHidden: boolean): ShownLog {
  let body = text;
  if (earlierHidden) {
    // The first line began before the part that was read.
    const nl = body.indexOf("\n");
    body = nl >= 0 ? body.slice(nl + 1) : body;
  }
  let cutLines = 0;
  const lines = body.split("\n").map((line) => {
    const shown = cutLine(line);
    if (shown !== line) cutLines++;
    return shown;
  });
  return { text: lines.join("\n"), earlierHidden, cutLines };
}

/** The launcher log's tail as get_launcher_log_tail(TAIL_BYTES) returned it. */
export function shownTail(tail: string): ShownLog {
  return bound(tail, utf8Length(tail) >= TAIL_BYTES);
}

/** A whole log text, of which the end is shown. */
export function shownWhole(text: string): ShownLog {
  if (text.length <= TAIL_CHARS) return bound(text, false);
  return bound(text.slice(text.length - TAIL_CHARS), true);
}
