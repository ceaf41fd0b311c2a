// Progress figures as the bars and their texts show them.

export function clampPercent(value) {
  const n = typeof value === 'number' ? value : Number.NaN;
  if (!Number.isFinite(n)) return 0;
  return Math.min(100, Math.max(0, n));
}

export function percentText(value) {
  return `${clampPercent(value).toFixed(1)}%`;
}
