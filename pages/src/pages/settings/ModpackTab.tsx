import { useState } from "react";
import { downloadModpack, logFrontend } from "../../shared/api/api";
import { errorText } from "../../shared/core-errors/coreErrors";
import { ModpackRepair } from "./ModpackRepair";
import { Section } from "./Section";
import type { Channel, LauncherConfig } from "../../shared/config/config";
import { channelFolder } from "./settingsRules";

export function ModpackTab({ copy }: { copy: LauncherConfig }) {
  const [running, setRunning] = useState<Channel | null>(null);
  const [messages, setMessages] = useState<Record<Channel, string>>({
    stable: "",
    beta: "",
    event: "",
  });
  const install =
    typeof copy.install_path === "string" && copy.install_path ? copy.install_path : "";
  const linked = copy.web_linked === true;
  const say = (ch: Channel, text: string) => setMessages((m) => ({ ...m, [ch]: text }));

  const full = async (ch: Channel) => {
    if (!install)
      return say(ch, "インストールディレクトリが未設定です。先に起動設定で設定してください。");
    if (ch === "beta" && !linked) return say(ch, "β版はWebアプリ連携が必要です。");
    setRunning(ch);
    say(ch, "");
    try {
      await downloadModpack(ch, { forceFull: true });
      say(ch, "フルダウンロードが完了しました。");
    } catch (e) {
      const text = errorText(e);
      say(ch, "フルダウンロードに失敗しました: " + text);
      logFrontend(`[Settings] full modpack download failed (${ch}): ${text}`);
    } finally {
      setRunning(null);
    }
  };

  const button = (ch: Channel, label: string, extraDisabled = false) => (
    <>
      <button
        className="btn btn-primary set-dl"
        disabled={running !== null || !install || extraDisabled}
        onClick={() => full(ch)}
      >
        {running === ch ? "ダウンロード中..." : label}
      </button>
      {messages[ch] && (
        <p className="set-muted" data-testid={`dl-${ch}`}>
          {messages[ch]}
        </p>
      )}
      <ModpackRepair channel={ch} disabled={running !== null || !install || extraDisabled} />
    </>
  );

  return (
    <>
      <Section label="フルダウンロード（手動実行）">
        <p className="set-muted">
          初回導入後でも、必要に応じて各チャンネルのMODパックをフルダウンロードで再適用します。
        </p>
        <p className="set-muted">ベースディレクトリ: {install || "(未設定)"}</p>
      </Section>
      <Section label="メイン">
        <p className="set-muted">保存先: {install || "(未設定)"}</p>
        {button("stable", "メインをフルダウンロード")}
      </Section>
      <Section label="ベータ">
        <p className="set-muted">保存先: {channelFolder(install, "beta") || "(未設定)"}</p>
        {button("beta", "ベータをフルダウンロード", !linked)}
        {!linked && <p className="set-muted">β版はWebアプリ連携が必要です。</p>}
      </Section>
      <Section label="イベント">
        <p className="set-muted">保存先: {channelFolder(install, "event") || "(未設定)"}</p>
        {button("event", "イベントをフルダウンロード")}
      </Section>
    </>
  );
}
