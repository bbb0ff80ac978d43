import { Section } from "./Section";
import type { LauncherConfig } from "../../shared/config/config";
import { RESOLUTIONS, ZOOMS } from "./settingsRules";

export function applyZoom(scale: number) {
  (document.documentElement.style as CSSStyleDeclaration & { zoom: string }).zoom = String(scale);
}

export function DisplayTab({
  copy,
  update,
}: {
  copy: LauncherConfig;
  update: (p: LauncherConfig) => void;
}) {
  const full = copy.game_fullscreen === true;
  return (
    <>
      <Section label="UI ズームレベル">
        <p className="set-muted">
          画面全体の表示倍率を変更します（再起動後に完全適用される場合があります）
        </p>
        <select
          className="input"
          data-testid="zoom"
          aria-label="UI ズームレベル"
          value={String(copy.ui_scale ?? 1)}
          onChange={(e) => {
            const v = Number(e.target.value);
            update({ ui_scale: v });
            applyZoom(v);
          }}
        >
          {ZOOMS.map(([v, label]) => (
            <option key={v} value={String(v)}>
              {label}
            </option>
          ))}
        </select>
      </Section>
      <Section label="ゲームのウィンドウサイズ">
        <p className="set-muted">Minecraft のウィンドウサイズを指定します。</p>
        <select
          className="input"
          data-testid="resolution"
          aria-label="ゲームのウィンドウサイズ"
          disabled={full}
          style={full ? { opacity: 0.6 } : undefined}
          value={copy.game_resolution ?? "1920x1080"}
          onChange={(e) => update({ game_resolution: e.target.value })}
        >
          {RESOLUTIONS.map(([v, label]) => (
            <option key={v} value={v}>
              {label}
            </option>
          ))}
        </select>
        <p className="set-muted">指定可能な最大解像度は 4K (3840 x 2160) です。</p>
      </Section>
      <Section
        label={
          <label className="set-check">
            <input
              type="checkbox"
              checked={full}
              onChange={(e) => update({ game_fullscreen: e.target.checked })}
            />
            フルスクリーンモード
          </label>
        }
      >
        <p className="set-muted">有効時は解像度指定を無効化し、フルスクリーンで起動します。</p>
      </Section>
    </>
  );
}
