// A row of mutually exclusive choices.
export function Seg({ options, value, onChange, className = '', buttonClass = () => '', style }) {
  return (
    <div className={`seg ${className}`.trim()}>
      {options.map(([id, text]) => (
        <button
          key={id}
          type="button"
          className={`seg-btn${buttonClass(id)}${id === value ? ' active' : ''}`}
          style={style}
          aria-pressed={id === value}
          onClick={() => onChange(id)}
        >
          {text}
        </button>
      ))}
    </div>
  );
}
