// Shown exactly, line by line; the three-space indents and empty lines belong to it.
import type { LauncherConfig } from "../../shared/config/config";
export const TERMS_TEXT =
  [
    "molvarin！Launcher 利用規約",
    "",
    "1. 本ソフトウェアの使用について",
    "   本ソフトウェアはMinecraftマルチプレイサーバー「molvarin！」への接続を補助するためのランチャーツールです。",
    "   本ソフトウェアの使用により発生したいかなる損害についても、開発者および運営は責任を負いません。",
    "",
    "2. 禁止事項",
    "   - 本ソフトウェアの改変、リバースエンジニアリング",
    "   - 本ソフトウェアを用いた不正アクセス、チート行為",
    "   - その他、運営が不適切と判断する行為",
    "",
    "3. 個人情報の取り扱い",
    "   本ソフトウェアは、サービスの改善および統計情報の収集を目的として、",
    "   個人を特定しない範囲での利用状況データ（テレメトリ）を送信します。",
    "   送信されるデータには、OSバージョン、Javaバージョン、エラーログなどが含まれます。",
    "   ユーザーは設定画面からいつでもデータ送信を無効化することができます。",
    "",
    "4. 規約の変更",
    "   本規約は予告なく変更される場合があります。",
  ].join("\n") + "\n";

/** The first settings file: exactly these members, in this order. */
export function initialSettings(installPath: string): LauncherConfig {
  return {
    install_path: installPath,
    telemetry_enabled: true,
    memory_allocation: 4096,
    enable_auto_memory: true,
    enable_low_profile_mode: false,
    game_resolution: "1920x1080",
    game_fullscreen: false,
  };
}
