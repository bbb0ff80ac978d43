// How the pages read a rejection: the core rejects with its error string itself. One
// table holds everything the pages read in those strings: the families a failure is
// shown as (a short Japanese sentence first), and the two that the pages react to.
// Every pattern names a text the core writes, listed in core/support/errors/page_errors.hpp;
// pages/contract/coreErrors.contract.test.ts holds the two together.

/** The text of a rejection: the core's string as it is, an Error's message, anything else as text. */
export function errorText(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

export type CoreErrorKind = "notLoggedIn" | "gameRunning" | "worldBusy";

export interface ErrorRow {
  family: string;
  /** Each matched on its own; a pattern's alternatives are spellings of one text. */
  patterns: RegExp[];
  /** Short Japanese sentence shown to the player; `m` is the pattern's match. */
  summary: (m: RegExpMatchArray) => string;
  /** Whether looking at the logs can help. */
  logs: boolean;
  /** The pages act on this family: the main page offers the sign-in or says the game runs. */
  reaction?: CoreErrorKind;
}

// First match wins: the more specific families come first.
export const CORE_ERROR_TABLE: readonly ErrorRow[] = [
  {
    family: "diskFull",
    // The core writes both sizes as the player reads them ("4.2 MB", "2.7 GB").
    patterns: [/Not enough free disk space/],
    summary: (m) => {
      const sizes = m.input?.match(/needs (\S+ \S+), .* has (\S+ \S+) free/);
      return sizes
        ? `ディスクの空き容量が足りません。必要な容量は ${sizes[1]}、空きは ${sizes[2]} です。空きを作ってからもう一度お試しください。`
        : "ディスクの空き容量が足りません。空きを作ってからもう一度お試しください。";
    },
    logs: true,
  },
  {
    family: "installerSignature",
    patterns: [
      /Installer signature verification failed/,
      /Invalid installer signature/,
      /Failed to read installer for verification/,
      /Installer not found/,
    ],
    summary: () =>
      "ランチャーの更新ファイルの署名を確認できなかったため、更新を中止しました。もう一度ダウンロードしてください。",
    logs: true,
  },
  {
    family: "skinFile",
    patterns: [/Failed to read skin file/],
    summary: () =>
      "スキンのファイルを読み込めませんでした。ファイルがあるか確かめて、もう一度選んでください。",
    logs: false,
  },
  {
    family: "notLoggedIn",
    patterns: [/Not logged in/],
    summary: () => "ログインしていません。Microsoft アカウントでログインしてください。",
    logs: false,
    reaction: "notLoggedIn",
  },
  {
    family: "gameRunning",
    patterns: [/already running/],
    summary: () => "ゲームは既に起動しています。",
    logs: false,
    reaction: "gameRunning",
  },
  {
    family: "worldBusy",
    patterns: [/a world while the game is running/],
    summary: () => "ゲームの起動中はバックアップと復元ができません。",
    logs: false,
    reaction: "worldBusy",
  },
  {
    family: "installPath",
    patterns: [/Install path not set/],
    summary: () =>
      "インストール先のフォルダーが設定されていません。設定からフォルダーを選んでください。",
    logs: false,
  },
  {
    family: "skinUpload",
    patterns: [/Skin upload failed/],
    summary: () =>
      "スキンのアップロードが受け付けられませんでした。64×64 の PNG ファイルか、ログイン状態を確認してください。",
    logs: false,
  },
  {
    family: "signature",
    patterns: [/signature/i, /public key/i],
    summary: () => "ダウンロードしたファイルの署名を確認できませんでした。安全のため中止しました。",
    logs: true,
  },
  {
    family: "diskFull",
    patterns: [/No space left on device/, /os error 28\b/],
    summary: () => "ディスクの空き容量が足りません。空きを作ってからもう一度お試しください。",
    logs: true,
  },
  {
    family: "accessDenied",
    patterns: [/Permission denied/, /os error 13\b/],
    summary: () => "ファイルへのアクセスが拒否されました。フォルダーの権限を確認してください。",
    logs: true,
  },
  {
    family: "httpStatus",
    patterns: [/HTTP status (?:client|server) error \((\d{3})/, /HTTP (\d{3})\b/],
    summary: (m) =>
      `サーバーがエラーを返しました（HTTP ${m[1]}）。しばらくしてからもう一度お試しください。`,
    logs: true,
  },
  {
    family: "network",
    patterns: [
      /Couldn't resolve host|Could not resolve host/,
      /Couldn't connect to server/,
      /Connection refused/,
      /Network is unreachable/,
      /Connection reset/i,
      /Timeout was reached|connection timed out/,
      /SSL/,
    ],
    summary: () => "サーバーに接続できませんでした。インターネット接続を確認してください。",
    logs: true,
  },
  {
    family: "corrupt",
    patterns: [/size mismatch/, /hash mismatch/, /CRC-32 mismatch/, /Corrupt zip entry/],
    summary: () => "ダウンロードしたファイルが壊れていました。もう一度お試しください。",
    logs: true,
  },
  {
    family: "missingFile",
    patterns: [/No such file or directory/, /os error 2\b/, /not found at/, /Log file not found/],
    summary: () => "必要なファイルが見つかりません。MODパックを更新し直してください。",
    logs: true,
  },
  {
    family: "java",
    patterns: [/Java/, /JRE/],
    summary: () => "Java の準備に失敗しました。",
    logs: true,
  },
  {
    family: "sidecar",
    patterns: [/sidecar/i],
    summary: () =>
      "ランチャーの補助プログラムと通信できませんでした。ランチャーを再起動してください。",
    logs: true,
  },
];

function firstMatch(text: string): { row: ErrorRow; m: RegExpMatchArray } | null {
  for (const row of CORE_ERROR_TABLE)
    for (const pattern of row.patterns) {
      const m = text.match(pattern);
      if (m) return { row, m };
    }
  return null;
}

/** The reaction a core error asks for, or null for an error shown as it is. */
export function coreErrorKind(e: unknown): CoreErrorKind | null {
  return firstMatch(errorText(e))?.row.reaction ?? null;
}

export interface ErrorFamily {
  /** Short Japanese sentence shown to the player. */
  summary: string;
  /** Whether looking at the logs can help. */
  mentionsLogs: boolean;
}

/** The family of a core error text; unknown texts get a general sentence. */
export function describeError(text: string): ErrorFamily {
  const hit = firstMatch(text);
  if (hit) return { summary: hit.row.summary(hit.m), mentionsLogs: hit.row.logs };
  return { summary: "エラーが発生しました。", mentionsLogs: true };
}

/** A cancelled web request or link wait, which the pages pass over silently. */
export function isAbort(e: unknown): boolean {
  return (e instanceof Error && e.name === "AbortError") || errorText(e).includes("aborted");
}

/**
 * A text the sidecar wrote for the player: its Japanese sentence, and the English detail
 * it adds in parentheses at the end, if any. Null for a text with no Japanese.
 */
export function playerText(text: string): { summary: string; detail: string } | null {
  const japanese = /[\u3040-\u30ff\u4e00-\u9fff]/;
  if (!japanese.test(text)) return null;
  // "認証開始エラー: Sidecar not running": a page's label before the core's own text.
  const labelled = text.match(/^[^:()]*: ([\s\S]*)$/);
  if (labelled && !japanese.test(labelled[1])) return null;
  const m = text.match(/^([\s\S]*?)\s*\(([^()]*)\)\s*$/);
  return m && japanese.test(m[1]) ? { summary: m[1], detail: m[2] } : { summary: text, detail: "" };
}
