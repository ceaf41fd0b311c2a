// One two-digit part of a time: focus selects it, typing keeps the last two digits, capped.
export function TimeUnitInput({ value, max, onChange, label }) {
  return (
    <input
      className="input time-unit"
      type="text"
      inputMode="numeric"
      aria-label={label}
      value={String(value).padStart(2, '0')}
      onFocus={(e) => e.target.select()}
      onChange={(e) => {
        const digits = e.target.value.replace(/\D/g, '').slice(-2);
        onChange(Math.min(digits ? Number(digits) : 0, max));
      }}
    />
  );
}
