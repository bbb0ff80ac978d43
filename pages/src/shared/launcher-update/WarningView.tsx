interface Props {
  onCancelUpdate(): void;
  onUpdateNow(): void;
}

export function WarningView({ onCancelUpdate, onUpdateNow }: Props) {
  return (
    <>
      <div className="lu-body">
        <h3 className="lu-warning-title">警告</h3>
        <p>
          更新をキャンセルすると、Minecraftサーバーに
          <br />
          アクセスできなくなる可能性があります。
          <br />
          本当にキャンセルしますか？
        </p>
        <p className="lu-muted">設定画面からいつでも更新可能です。</p>
      </div>
      <div className="lu-footer">
        <button className="btn btn-secondary" onClick={onCancelUpdate}>
          キャンセルする
        </button>
        <button className="btn btn-primary" onClick={onUpdateNow}>
          今すぐ更新
        </button>
      </div>
    </>
  );
}
