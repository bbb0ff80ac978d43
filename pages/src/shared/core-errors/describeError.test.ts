import { describe, expect, test } from "vitest";

import { describeError, playerText } from "./coreErrors";

describe("describeError", () => {
  test.each([
    [
      "Update download returned an error: HTTP status client error (404 Not Found) for url (http://x/p.zip)",
      /HTTP 404/,
    ],
    [
      "Update download returned an error: HTTP status server error (503 Service Unavailable) for url (u)",
      /HTTP 503/,
    ],
    ["Request failed: Could not resolve host: storage.molvarin.net", /接続できませんでした/],
    ["Failed to download: Connection refused", /接続できませんでした/],
    [
      "Failed to read auth file: No such file or directory (os error 2)",
      /ファイルが見つかりません/,
    ],
    ["Log file not found", /ファイルが見つかりません/],
    ["Failed to write: No space left on device (os error 28)", /空き容量/],
    ["Signature verification failed", /署名/],
    ["Not logged in", /ログインしていません/],
    ["Game is already running (PID Locked)", /既に起動/],
    ["Skin upload failed: ", /スキンのアップロード/],
    ["Package size mismatch: expected 10, got 9", /壊れていました/],
    ["Permission denied (os error 13)", /拒否/],
    // The core's own spellings: libcurl's texts and the manifest fetch's status.
    ["Request failed: Couldn't connect to server: Failed to connect to 127.0.0.1", /接続/],
    ["Failed to fetch manifest: HTTP 503 Service Unavailable", /HTTP 503/],
    ["Delta package hash mismatch. expected=ab, actual=cd", /壊れていました/],
    ["CRC-32 mismatch in zip entry mods/a.jar", /壊れていました/],
    ["Failed to write to sidecar: Broken pipe (os error 32)", /補助プログラム/],
    ["something nobody expected", /^エラーが発生しました。$/],
    [
      "Not enough free disk space: the package needs 2.7 GB, /games/mv has 700 MB free",
      /^ディスクの空き容量が足りません。必要な容量は 2.7 GB、空きは 700 MB です。/,
    ],
    [
      "Installer signature verification failed: key id mismatch",
      /^ランチャーの更新ファイルの署名を確認できなかった/,
    ],
    [
      "Failed to read installer for verification: No such file or directory (os error 2)",
      /^ランチャーの更新ファイルの署名/,
    ],
    [
      "Failed to read skin file: No such file or directory (os error 2)",
      /^スキンのファイルを読み込めませんでした。/,
    ],
  ])("%s", (text, summary) => {
    expect(describeError(text).summary).toMatch(summary);
  });

  test("an error code 20 is not taken for a missing file", () => {
    expect(describeError("Failed: Not a directory (os error 20)").summary).toBe(
      "エラーが発生しました。",
    );
  });
});

describe("playerText", () => {
  test.each([
    [
      "サインインがキャンセルされました。 (access_denied: the user declined)",
      { summary: "サインインがキャンセルされました。", detail: "access_denied: the user declined" },
    ],
    [
      "サインインがキャンセルされました。",
      { summary: "サインインがキャンセルされました。", detail: "" },
    ],
    ["Failed to write to sidecar: Broken pipe", null],
    // A page's label before the core's English text: the sentence comes from the family.
    ["認証開始エラー: Sidecar not running", null],
    [
      "タイムアウトエラー: 60秒以内にゲームの起動を確認できませんでした。",
      { summary: "タイムアウトエラー: 60秒以内にゲームの起動を確認できませんでした。", detail: "" },
    ],
  ])("%s", (text, expected) => {
    expect(playerText(text)).toEqual(expected);
  });
});
