import { pickInstallDir } from "../../shared/api/api";
import { Section } from "./Section";
import type { LauncherConfig } from "../../shared/config/config";
import { autoMemoryText } from "./settingsRules";

export function LaunchTab({
  copy,
  update,
  systemMemory,
}: {
  copy: LauncherConfig;
  update: (p: LauncherConfig) => void;
  systemMemory: number;
}) {
  const maxMb = Math.floor(systemMemory / 1024 / 1024);
  const choose = async () => {
    try {
      const dir = await pickInstallDir();
      if (dir) update({ install_path: dir });
    } catch (e) {
      console.error(e);
    }
  };
  return (
    <>
      <Section label="インストールディレクトリ">
        <div className="set-row">
          <input
            className="input set-grow"
            readOnly
            value={copy.install_path ?? ""}
            data-testid="install-path"
            aria-label="インストールディレクトリ"
          />
          <button className="btn btn-secondary" onClick={choose}>
            変更
          </button>
        </div>
      </Section>
      <Section label="メモリ割り当て (Java Heap)">
        <label className="set-check">
          <input
            type="checkbox"
            checked={copy.enable_auto_memory === true}
            onChange={(e) => update({ enable_auto_memory: e.target.checked })}
          />
          自動設定 (推奨)
        </label>
        {copy.enable_auto_memory === true ? (
          <div className="set-box">
            <div>PCスペックに合わせて自動調整中</div>
            <div className="set-muted">{autoMemoryText(systemMemory)}</div>
          </div>
        ) : (
          <div className="set-slider">
            <input
              type="range"
              min={2048}
              max={maxMb}
              step={512}
              value={copy.memory_allocation ?? 4096}
              onChange={(e) => update({ memory_allocation: Number(e.target.value) })}
            />
            <div className="set-slider-scale">
              <span>2GB</span>
              <span>{copy.memory_allocation ?? 4096} MB</span>
              <span>Max</span>
            </div>
          </div>
        )}
      </Section>
      <Section label="起動モード">
        <label className="set-check">
          <input
            type="checkbox"
            checked={copy.enable_low_profile_mode === true}
            onChange={(e) => update({ enable_low_profile_mode: e.target.checked })}
          />
          軽量モード（低スペックPC向け）
        </label>
        <p className="set-muted">
          PCの性能に余裕がない環境向けに、起動時の負荷を下げるモードです。一部の表示機能や便利機能が利用できない場合があります。
        </p>
      </Section>
      <Section label="JVM 引数 (上級者向け)">
        <p className="set-muted">
          Java起動時に渡す追加の引数をスペース区切りで指定します。メモリ系引数はランチャーが管理するため、起動時に除外されます（例:
          -Dforge.forceModParallelism=false）
        </p>
        <input
          className="input set-full"
          placeholder="-Dexample=true"
          value={copy.jvm_args ?? ""}
          onChange={(e) => update({ jvm_args: e.target.value })}
        />
      </Section>
      <Section label="データ送信">
        <label className="set-check">
          <input
            type="checkbox"
            // The terms of use promise this switch; unset counts as on, as the wizard writes it.
            checked={copy.telemetry_enabled !== false}
            onChange={(e) => update({ telemetry_enabled: e.target.checked })}
          />
          利用状況データ（テレメトリ）を送信する
        </label>
        <p className="set-muted">
          サービスの改善のため、個人を特定しない範囲の利用状況データ（OSバージョン、Javaバージョン、エラーログなど）を送信します。オフにするといつでも送信を止められます。
        </p>
      </Section>
    </>
  );
}
