interface Props {
  /** 0-100, or null when the amount is unknown. */
  percent: number | null;
  label?: string;
}

export function ProgressBar({ percent, label }: Props) {
  const unknown = percent === null;
  return (
    <div className="progress" data-testid="progress">
      {label && <div className="progress-label">{label}</div>}
      <div
        className="progress-bar"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={unknown ? undefined : Math.round(percent)}
        aria-label={label}
      >
        <div
          className={unknown ? "progress-bar-fill animate-pulse" : "progress-bar-fill"}
          style={{ width: `${unknown ? 100 : percent}%` }}
        />
      </div>
    </div>
  );
}
