// The one dialog or overlay the main page shows at a time.
import type { NoticeItem } from "../../shared/notice/noticeList";

export type Dialog =
  | { kind: "none" }
  | { kind: "error"; text: string }
  | { kind: "signInPrompt" }
  | { kind: "forceStop" }
  | { kind: "linkComplete" }
  | { kind: "signInWait" }
  | { kind: "migrationWait" }
  | { kind: "notices"; first: NoticeItem };

export type DialogKind = Dialog["kind"];

export type DialogAction =
  | { type: "open"; dialog: Exclude<Dialog, { kind: "none" }> }
  // Closes only the named dialog: a later one that replaced it stays.
  | { type: "close"; kinds: DialogKind[] };

export const NO_DIALOG: Dialog = { kind: "none" };

export function dialogReducer(current: Dialog, action: DialogAction): Dialog {
  if (action.type === "open") return action.dialog;
  return action.kinds.includes(current.kind) ? NO_DIALOG : current;
}
