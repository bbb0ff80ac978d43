import type { Channel } from "../../shared/config/config";
import { FOLDER_LABELS } from "./rules";

interface Props {
  channel: Channel;
  folder: string;
  onPick(): void;
  onOpen(): void;
}

export function FolderSettings({ channel, folder, onPick, onOpen }: Props) {
  const derived = channel !== "stable";
  return (
    <div className="update-field">
      <label className="update-label" htmlFor="update-folder">
        {FOLDER_LABELS[channel]}
      </label>
      <div className="update-row">
        <input id="update-folder" type="text" className="update-folder" value={folder} readOnly />
        <button
          className="btn btn-secondary"
          disabled={derived}
          title={
            derived ? "派生チャンネルはインストールディレクトリを変更できません" : "保存先を変更"
          }
          onClick={onPick}
        >
          参照
        </button>
        <button className="btn btn-secondary" onClick={onOpen}>
          開く
        </button>
      </div>
      <p className="update-muted update-small">この設定はMODパックの保存先です。</p>
    </div>
  );
}
