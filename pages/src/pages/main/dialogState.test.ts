import { describe, expect, it } from "vitest";
import { dialogReducer, NO_DIALOG, type Dialog, type DialogAction } from "./dialogState";

const error: Dialog = { kind: "error", text: "boom" };
const wait: Dialog = { kind: "signInWait" };
const migration: Dialog = { kind: "migrationWait" };
const linkDone: Dialog = { kind: "linkComplete" };

describe("main page dialog", () => {
  it.each<[string, Dialog, DialogAction, Dialog]>([
    ["opening replaces the shown one", wait, { type: "open", dialog: error }, error],
    ["opening from none", NO_DIALOG, { type: "open", dialog: wait }, wait],
    ["closing the shown one", wait, { type: "close", kinds: ["signInWait"] }, NO_DIALOG],
    // A sidecar error opens its dialog and then ends the sign-in wait.
    ["closing another keeps the error", error, { type: "close", kinds: ["signInWait"] }, error],
    // The migration shows its notice, then drops its overlay.
    [
      "the link notice outlives its overlay",
      linkDone,
      { type: "close", kinds: ["migrationWait"] },
      linkDone,
    ],
    [
      "a closed window ends both waits",
      migration,
      { type: "close", kinds: ["signInWait", "migrationWait"] },
      NO_DIALOG,
    ],
  ])("%s", (_name, current, action, next) => {
    expect(dialogReducer(current, action)).toEqual(next);
  });
});
