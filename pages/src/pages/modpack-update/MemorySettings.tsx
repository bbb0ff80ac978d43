import { autoMemoryText, systemMemoryMiB } from "./rules";

interface Props {
  autoMemory: boolean;
  allocation: number;
  systemMemory: number;
  onAutoMemoryChange(auto: boolean): void;
  onAllocationChange(mb: number): void;
}

export function MemorySettings({
  autoMemory,
  allocation,
  systemMemory,
  onAutoMemoryChange,
  onAllocationChange,
}: Props) {
  return (
    <div className="update-field">
      <span className="update-label">起動引数 / メモリ設定</span>
      <label className="update-check">
        <input
          type="checkbox"
          checked={autoMemory}
          onChange={(e) => onAutoMemoryChange(e.target.checked)}
        />
        メモリ割り当てを自動設定する (推奨)
      </label>
      {autoMemory ? (
        <div className="update-auto-memory">
          <strong>PCスペックに合わせて自動調整中</strong>
          <p>{autoMemoryText(systemMemory)}</p>
        </div>
      ) : (
        <div className="update-slider">
          <input
            type="range"
            aria-label="メモリ割り当て"
            min={2048}
            max={systemMemoryMiB(systemMemory)}
            step={512}
            value={allocation}
            onChange={(e) => onAllocationChange(Number(e.target.value))}
          />
          <div className="update-slider-labels">
            <span>2GB</span>
            <span data-testid="memory-value">{allocation} MB</span>
            <span>Max</span>
          </div>
        </div>
      )}
    </div>
  );
}
