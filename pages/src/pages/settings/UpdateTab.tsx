import { useState } from "react";
import { logFrontend } from "../../shared/api/api";
import { LauncherUpdateDialog } from "../../shared/launcher-update/LauncherUpdateDialog";
import { fetchAppVersion, type LauncherUpdateInfo } from "../../shared/launcher-update/manifest";
import { compareVersions, LAUNCHER_VERSION } from "../../shared/launcher-update/version";
import { errorText } from "../../shared/core-errors/coreErrors";
import { Section } from "./Section";
import type { LauncherConfig } from "../../shared/config/config";

export function UpdateTab({
  copy,
  update,
}: {
  copy: LauncherConfig;
  update: (p: LauncherConfig) => void;
}) {
  const [checking, setChecking] = useState(false);
  const [status, setStatus] = useState("");
  const [info, setInfo] = useState<LauncherUpdateInfo | null>(null);
  const [dialog, setDialog] = useState(false);

  const check = async () => {
    setChecking(true);
    setStatus("更新を確認中...");
    setInfo(null);
    try {
      const latest = await fetchAppVersion();
      if (!latest) setStatus("更新情報の取得に失敗しました。");
      else if (compareVersions(latest.latest_version, LAUNCHER_VERSION) > 0) {
        setInfo(latest);
        setStatus("新しいバージョンが見つかりました: v" + latest.latest_version);
      } else setStatus("お使いのバージョンは最新です。");
    } catch (e) {
      console.error(e);
      logFrontend("Launcher manual update check failed: " + errorText(e));
      setStatus("エラーが発生しました。");
    } finally {
      setChecking(false);
    }
  };

  return (
    <>
      <Section label="バージョン">
        <div>現在のバージョン: v{LAUNCHER_VERSION}</div>
        {status && (
          <div className="set-muted" data-testid="update-status">
            {status}
          </div>
        )}
        {info ? (
          <button className="btn btn-primary" onClick={() => setDialog(true)}>
            今すぐ更新
          </button>
        ) : (
          <button className="btn btn-primary" disabled={checking} onClick={check}>
            {checking ? "確認中..." : "更新を確認"}
          </button>
        )}
      </Section>
      <Section label="自動更新">
        <p className="set-muted">ランチャーを自動的に更新します</p>
        <select
          className="input"
          aria-label="自動更新"
          value={copy.auto_update ?? "disabled"}
          onChange={(e) =>
            update({ auto_update: e.target.value === "enabled" ? "enabled" : "disabled" })
          }
        >
          <option value="disabled">無効</option>
          <option value="enabled">有効</option>
        </select>
      </Section>
      {info && <LauncherUpdateDialog open={dialog} onClose={() => setDialog(false)} info={info} />}
    </>
  );
}
