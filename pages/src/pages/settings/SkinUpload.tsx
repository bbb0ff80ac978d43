import { useState } from "react";
import { pickInstallDir, uploadSkin } from "../../shared/api/api";
import { currentPlatform } from "../../shared/platform/platform";
import { errorText } from "../../shared/core-errors/coreErrors";
import { ErrorMessage } from "../../shared/errors/ErrorMessage";
import { Section } from "./Section";
import { inFolder } from "./settingsRules";

const PATH_HINTS = {
  windows: "例: C:\\Users\\ユーザー名\\Pictures\\skin.png",
  unix: "例: /home/ユーザー名/Pictures/skin.png",
};

// The skin is sent by the core from a local PNG path (the service needs the file itself).
export function SkinUpload() {
  const [path, setPath] = useState("");
  const [variant, setVariant] = useState("classic");
  const [running, setRunning] = useState(false);
  const [message, setMessage] = useState("");
  const [failure, setFailure] = useState<string | null>(null);

  // The system's own chooser picks the folder; the file's name stays editable.
  const choose = async () => {
    try {
      const dir = await pickInstallDir();
      if (dir) setPath((p) => inFolder(dir, p));
    } catch (e) {
      console.error("Failed to pick the skin's folder:", e);
    }
  };

  const upload = async () => {
    const file = path.trim();
    if (!file) return setMessage("スキンファイル (PNG) のパスを入力してください。");
    setRunning(true);
    setMessage("");
    setFailure(null);
    try {
      await uploadSkin(file, variant);
      setMessage("スキンを変更しました。");
    } catch (e) {
      setFailure(errorText(e));
    } finally {
      setRunning(false);
    }
  };

  return (
    <Section label="スキン変更">
      <p className="set-muted">64 x 64 の PNG ファイルのパスと体型を選んでアップロードします。</p>
      <div className="set-row">
        <input
          className="input set-grow"
          placeholder={PATH_HINTS[currentPlatform().pathFamily]}
          value={path}
          onChange={(e) => setPath(e.target.value)}
          data-testid="skin-path"
          aria-label="スキンファイル (PNG) のパス"
        />
        <button type="button" className="btn btn-secondary" onClick={() => void choose()}>
          フォルダを選ぶ
        </button>
        <select
          className="input"
          value={variant}
          onChange={(e) => setVariant(e.target.value)}
          data-testid="skin-variant"
          aria-label="体型"
        >
          <option value="classic">クラシック</option>
          <option value="slim">スリム</option>
        </select>
        <button className="btn btn-primary" disabled={running} onClick={upload}>
          {running ? "アップロード中..." : "スキンをアップロード"}
        </button>
      </div>
      {message && (
        <p className="set-muted" data-testid="skin-message">
          {message}
        </p>
      )}
      {failure !== null && (
        <div data-testid="skin-message">
          <ErrorMessage text={failure} />
        </div>
      )}
    </Section>
  );
}
