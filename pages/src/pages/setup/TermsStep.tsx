import { TERMS_TEXT } from "./terms";

interface Props {
  agreed: boolean;
  onAgreedChange(agreed: boolean): void;
  onNext(): void;
}

export function TermsStep({ agreed, onAgreedChange, onNext }: Props) {
  return (
    <>
      <h2 className="setup-step-title">Step 1: 利用規約</h2>
      <pre className="setup-terms" data-testid="terms">
        {TERMS_TEXT}
      </pre>
      <label className="setup-check">
        <input
          type="checkbox"
          checked={agreed}
          onChange={(e) => onAgreedChange(e.target.checked)}
        />
        利用規約に同意する
      </label>
      <div className="setup-footer">
        <button className="btn btn-primary" disabled={!agreed} onClick={onNext}>
          次へ
        </button>
      </div>
    </>
  );
}
