import { describe, expect, test } from "vitest";
import { parseSidecarMessage } from "./messages";

describe("parseSidecarMessage", () => {
  test.each([
    [
      "a login with its account",
      {
        type: "success",
        cmd: "login",
        data: { mclc: { access_token: "t" }, profile: { id: "u", name: "n" } },
      },
      true,
    ],
    ["a login as JSON text", JSON.stringify({ type: "success", cmd: "launch" }), true],
    ["a status", { type: "success", cmd: "status", data: { running: true } }, true],
    ["a progress", { type: "progress", data: { current: 1, total: 4 } }, true],
    ["a game exit without a code", { type: "game_exited", code: null }, true],
    ["an error with its text", { type: "error", message: "Sign-in failed" }, true],
    ["a token update", { type: "token_update", data: {} }, true],
    [
      "the sign-in page's address",
      { type: "login_started", cmd: "login", url: "https://login.example/authorize?x=1" },
      true,
    ],
    [
      "a sign-in address of another scheme",
      { type: "login_started", cmd: "login", url: "file:///etc/passwd" },
      false,
    ],
    [
      "a login whose token is a number",
      { type: "success", cmd: "login", data: { mclc: { access_token: 5 } } },
      false,
    ],
    ["a login without data", { type: "success", cmd: "login" }, false],
    [
      "a status whose running is text",
      { type: "success", cmd: "status", data: { running: "yes" } },
      false,
    ],
    [
      "a progress whose total is text",
      { type: "progress", data: { current: 1, total: "4" } },
      false,
    ],
    ["a game exit whose code is text", { type: "game_exited", code: "1" }, false],
    ["an error whose message is an object", { type: "error", message: { text: "x" } }, false],
    ["a game pid without a pid", { type: "game_pid" }, false],
    ["a success for an unknown command", { type: "success", cmd: "dance" }, false],
    ["an unknown type", { type: "hello" }, false],
    ["text that is no JSON", "not json", false],
    ["an array", [1], false],
  ])("%s", (_name, payload, known) => {
    expect(parseSidecarMessage(payload) !== null).toBe(known);
  });
});
