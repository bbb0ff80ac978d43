interface Props {
  installPath: string;
  saving: boolean;
  onInstallPathChange(path: string): void;
  onBack(): void;
  onFinish(): void;
}

export function InstallStep({ installPath, saving, onInstallPathChange, onBack, onFinish }: Props) {
  return (
    <>
      <h2 className="setup-step-title">Step 2: インストール設定</h2>
      <label className="setup-label" htmlFor="setup-install-path">
        MODパックの保存先
      </label>
      <input
        id="setup-install-path"
        type="text"
        className="setup-path"
        value={installPath}
        onChange={(e) => onInstallPathChange(e.target.value)}
      />
      <p className="setup-note">※ β版は別ディレクトリに自動保存されます。</p>
      <div className="setup-footer">
        <button className="btn btn-secondary" onClick={onBack}>
          戻る
        </button>
        <button
          className="btn btn-primary"
          disabled={saving || installPath === ""}
          onClick={onFinish}
        >
          {saving ? "設定中..." : "完了して起動"}
        </button>
      </div>
    </>
  );
}
