import { Dialog } from "../../shared/dialog/Dialog";

interface Props {
  onClose(): void;
  onAgree(): void;
}

const PARAGRAPHS = [
  "1. 本MODパックの二次配布を禁止します。",
  "2. サーバー参加以外の目的での使用はサポート外です。",
  "3. 更新により既存の設定が一部リセットされる場合があります。",
  "4. 導入には十分なディスク空き容量が必要です。",
];

export function TermsDialog({ onClose, onAgree }: Props) {
  return (
    <Dialog
      className="update-dialog card"
      label="MODパック更新規約"
      onCancel={onClose}
      backdropCancels
      testId="terms-overlay"
    >
      <h2>MODパック更新規約</h2>
      {PARAGRAPHS.map((p) => (
        <p key={p}>{p}</p>
      ))}
      <button className="btn btn-primary" onClick={onAgree}>
        同意して閉じる
      </button>
    </Dialog>
  );
}
