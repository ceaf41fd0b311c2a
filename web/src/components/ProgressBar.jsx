import { clampPercent } from '../lib/progress.js';

// `fillKey` starts a fresh fill for each new stage instead of sliding the old one back.
export function ProgressBar({ percent, fillKey, className = 'progress-bar', fillClassName = 'progress-fill' }) {
  return (
    <div className={className}>
      <div key={fillKey} className={fillClassName} style={{ width: `${clampPercent(percent)}%` }} />
    </div>
  );
}
