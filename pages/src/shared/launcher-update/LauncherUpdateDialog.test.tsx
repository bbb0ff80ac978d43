// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LauncherUpdateInfo } from "./manifest";

type Handler = (e: { event: string; payload: unknown }) => void;

const info: LauncherUpdateInfo = {
  latest_version: "1.0.13",
  mandatory: false,
  release_channel: "stable",
  release_date: "",
  download: { url: "https://s.test/setup.AppImage", signature: "c2ln" },
  release_notes: { summary: "Bug fixes", url: "" },
} as LauncherUpdateInfo;

let answers: Record<string, () => Promise<unknown>>;
let calls: { cmd: string; args: Record<string, unknown> }[];
let listeners: Map<string, Set<Handler>>;

async function renderDialog(onClose = vi.fn()) {
  vi.resetModules();
  (window as unknown as { molvarin: unknown }).molvarin = {
    invoke: (cmd: string, args: Record<string, unknown>) => {
      calls.push({ cmd, args });
      return (answers[cmd] ?? (() => Promise.reject(`command ${cmd} not found`)))();
    },
    listen: (event: string, h: Handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(h);
      return Promise.resolve(() => listeners.get(event)!.delete(h));
    },
    openExternal: vi.fn(),
  };
  const { LauncherUpdateDialog } = await import("./LauncherUpdateDialog");
  render(<LauncherUpdateDialog open onClose={onClose} info={info} />);
  return onClose;
}

const emit = (payload: unknown) =>
  act(() =>
    listeners
      .get("launcher-update-progress")
      ?.forEach((h) => h({ event: "launcher-update-progress", payload })),
  );
const logged = () => calls.filter((c) => c.cmd === "log_frontend_message").map((c) => c.args.msg);

beforeEach(() => {
  calls = [];
  listeners = new Map();
  answers = {
    check_game_status_native: () => Promise.resolve({ running: false, pid: null }),
    log_frontend_message: () => Promise.resolve(null),
  };
});
afterEach(() => {
  cleanup();
  delete (window as unknown as { molvarin?: unknown }).molvarin;
  vi.restoreAllMocks();
});

describe("LauncherUpdateDialog", () => {
  it("downloads with progress events, then applies", async () => {
    let finishDownload!: (v: unknown) => void;
    answers.download_launcher_update = () => new Promise((r) => (finishDownload = r));
    answers.apply_launcher_update = () => new Promise(() => {});
    await renderDialog();
    expect(screen.getByText("1.0.12")).toBeTruthy();
    expect(screen.getByText("Bug fixes")).toBeTruthy();
    fireEvent.click(screen.getByText("更新して再起動"));
    await waitFor(() => expect(listeners.get("launcher-update-progress")?.size).toBe(1));
    expect(screen.getByText("0%完了")).toBeTruthy();
    expect(screen.queryByText("キャンセル")).toBeNull();
    expect(screen.queryByLabelText("閉じる")).toBeNull();
    emit({ status: "downloading", progress: 42, downloaded_bytes: 42, total_bytes: 100 });
    expect(screen.getByText("42%完了")).toBeTruthy();
    emit({ status: "complete", progress: 100 });
    expect(screen.getByText("42%完了")).toBeTruthy();
    await act(async () => finishDownload(null));
    await waitFor(() => expect(calls.some((c) => c.cmd === "apply_launcher_update")).toBe(true));
    expect(screen.getByText("100%完了")).toBeTruthy();
    expect(calls.find((c) => c.cmd === "download_launcher_update")!.args).toEqual({
      url: "https://s.test/setup.AppImage",
      signature: "c2ln",
    });
    expect(logged()).toEqual([
      "Starting launcher update to 1.0.13",
      "Download complete, applying update...",
    ]);
  });

  it("a failure shows the error state; 再試行 returns to idle and the listener ends", async () => {
    answers.download_launcher_update = () =>
      Promise.reject("Update download returned an error: HTTP 404");
    await renderDialog();
    fireEvent.click(screen.getByText("更新して再起動"));
    await screen.findByText("更新中にエラーが発生しました。");
    expect(screen.getByText("Update download returned an error: HTTP 404")).toBeTruthy();
    expect(listeners.get("launcher-update-progress")?.size ?? 0).toBe(0);
    expect(logged()).toContain("Update failed: Update download returned an error: HTTP 404");
    fireEvent.click(screen.getByText("再試行"));
    expect(screen.getByText("最新バージョン:", { exact: false })).toBeTruthy();
  });

  it("a missing file and an unreachable server read as different failures", async () => {
    const failures = [
      "Update download returned an error: HTTP status client error (404 Not Found) for url (https://s.test/setup)",
      "Failed to request update: Couldn't connect to server: Failed to connect to s.test port 443: Connection refused",
    ];
    const sentences: string[] = [];
    for (const failure of failures) {
      answers.download_launcher_update = () => Promise.reject(failure);
      await renderDialog();
      fireEvent.click(screen.getByText("更新して再起動"));
      await screen.findByText("更新中にエラーが発生しました。");
      expect(screen.getByText(failure)).toBeTruthy();
      sentences.push(screen.getByTestId("error-summary").textContent ?? "");
      cleanup();
    }
    expect(sentences[0]).toContain("HTTP 404");
    expect(sentences[1]).toContain("接続できませんでした");
    expect(new Set(sentences).size).toBe(2);
  });

  it("refuses while the game runs", async () => {
    answers.check_game_status_native = () => Promise.resolve({ running: true, pid: 12 });
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    await renderDialog();
    fireEvent.click(screen.getByText("更新して再起動"));
    await waitFor(() => expect(alert).toHaveBeenCalled());
    expect(alert.mock.calls[0][0]).toBe(
      "ゲーム起動中のためランチャー更新は実行できません。\nゲームを終了してから再度お試しください。",
    );
    expect(calls.some((c) => c.cmd === "download_launcher_update")).toBe(false);
    expect(screen.getByText("更新して再起動")).toBeTruthy();
  });

  it("cancel goes through the warning: 今すぐ更新 back, キャンセルする closes with a log line", async () => {
    const onClose = await renderDialog();
    fireEvent.click(screen.getByText("キャンセル"));
    expect(screen.getByText("警告")).toBeTruthy();
    expect(screen.getByText("設定画面からいつでも更新可能です。")).toBeTruthy();
    fireEvent.click(screen.getByText("今すぐ更新"));
    fireEvent.click(screen.getByLabelText("閉じる"));
    fireEvent.click(screen.getByText("キャンセルする"));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(logged()).toEqual(["User cancelled launcher update after warning."]);
  });
});
