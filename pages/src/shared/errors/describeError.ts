// The core's error texts stay English (the logs and the pages' own rules rely on them);
// the player reads a short Japanese sentence for each known failure family first.

export interface ErrorFamily {
  /** Short Japanese sentence shown to the player. */
  summary: string;
  /** Whether looking at the logs can help. */
  mentionsLogs: boolean;
}

interface Rule {
  test: RegExp;
  summary: (match: RegExpMatchArray) => string;
  logs?: boolean;
}

// "2048 MiB" as the player reads sizes: MB below a gigabyte, else GB with one decimal.
function sizeText(mib: string): string {
  const n = Number(mib);
  return n >= 1024 ? `${(n / 1024).toFixed(1)} GB` : `${n} MB`;
}

// First match wins: the more specific families come first.
const RULES: Rule[] = [
  {
    test: /Not enough free disk space: the package needs (\d+) MiB, .* has (\d+) MiB free/,
    summary: (m) =>
      `ディスクの空き容量が足りません。必要な容量は ${sizeText(m[1])}、空きは ${sizeText(m[2])} です。空きを作ってからもう一度お試しください。`,
    logs: true,
  },
  {
    test: /Installer signature|Invalid installer signature|Failed to read installer for verification|Installer not found/,
    summary: () =>
      "ランチャーの更新ファイルの署名を確認できなかったため、更新を中止しました。もう一度ダウンロードしてください。",
    logs: true,
  },
  {
    test: /Failed to read skin file/,
    summary: () =>
      "スキンのファイルを読み込めませんでした。ファイルがあるか確かめて、もう一度選んでください。",
  },
  {
    test: /Not logged in|not signed in|sign-?in required/i,
    summary: () => "ログインしていません。Microsoft アカウントでログインしてください。",
  },
  { test: /already running/i, summary: () => "ゲームは既に起動しています。" },
  {
    test: /Install path not set/i,
    summary: () =>
      "インストール先のフォルダーが設定されていません。設定からフォルダーを選んでください。",
  },
  {
    test: /Skin upload failed/i,
    summary: () =>
      "スキンのアップロードが受け付けられませんでした。64×64 の PNG ファイルか、ログイン状態を確認してください。",
  },
  {
    test: /signature|minisign|untrusted comment|public key/i,
    summary: () => "ダウンロードしたファイルの署名を確認できませんでした。安全のため中止しました。",
    logs: true,
  },
  {
    test: /No space left|os error 28|disk full|ENOSPC/i,
    summary: () => "ディスクの空き容量が足りません。空きを作ってからもう一度お試しください。",
    logs: true,
  },
  {
    test: /Permission denied|os error 13|Access is denied|EACCES/i,
    summary: () => "ファイルへのアクセスが拒否されました。フォルダーの権限を確認してください。",
    logs: true,
  },
  {
    test: /HTTP status (?:client|server) error \((\d{3})|status code:? (\d{3})|HTTP (\d{3})\b|returned (\d{3})\b/i,
    summary: (m) =>
      `サーバーがエラーを返しました（HTTP ${m[1] ?? m[2] ?? m[3] ?? m[4]}）。しばらくしてからもう一度お試しください。`,
    logs: true,
  },
  {
    test: /Could not resolve|Couldn't resolve|resolve host|Connection refused|Couldn't connect|Failed to connect|timed out|Timeout|Network is unreachable|error sending request|connection (?:reset|closed)|SSL|certificate|os error 111|os error 101/i,
    summary: () => "サーバーに接続できませんでした。インターネット接続を確認してください。",
    logs: true,
  },
  {
    test: /size mismatch|SHA-?256|SHA-?1|checksum|digest|CRC|corrupt/i,
    summary: () => "ダウンロードしたファイルが壊れていました。もう一度お試しください。",
    logs: true,
  },
  {
    test: /No such file or directory|os error 2\b|not found at|Log file not found|file not found/i,
    summary: () => "必要なファイルが見つかりません。MODパックを更新し直してください。",
    logs: true,
  },
  { test: /Java|JRE|JDK/, summary: () => "Java の準備に失敗しました。", logs: true },
  {
    test: /Sidecar|sidecar/,
    summary: () =>
      "ランチャーの補助プログラムと通信できませんでした。ランチャーを再起動してください。",
    logs: true,
  },
];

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

/** The family of a core error text; unknown texts get a general sentence. */
export function describeError(text: string): ErrorFamily {
  for (const rule of RULES) {
    const m = text.match(rule.test);
    if (m) return { summary: rule.summary(m), mentionsLogs: rule.logs === true };
  }
  return { summary: "エラーが発生しました。", mentionsLogs: true };
}
