import { relativeTime } from '../lib/format.js';
import { Thumbnail } from './Thumbnail.jsx';

export function LibraryCard({ library, open, onToggle, onOpenFolder, onRemove, onClear }) {
  return (
    <div className="card adv-card library-card">
      <button type="button" className="adv-toggle" aria-expanded={open} onClick={onToggle}>
        <span className="label">
          🗂 라이브러리 <span className="adv-count">{library.length}</span>
        </span>
        <span className={`chevron${open ? ' open' : ''}`}>▼</span>
      </button>
      {open && (
        <div className="adv-body">
          <div className="queue-list">
            {library.map((entry) => (
              <div key={`${entry.id}-${entry.completedAt}`} className="queue-item">
                <Thumbnail className="qthumb" src={entry.thumbnail} />
                <div className="qmeta">
                  <div className="qtitle">{entry.title}</div>
                  <div className="qbadges">
                    <span className="qbadge">{entry.formatLabel}</span>
                    <span className="qbadge">{relativeTime(entry.completedAt)}</span>
                  </div>
                </div>
                <div className="qactions">
                  <button
                    type="button"
                    className="btn btn-ghost btn-icon"
                    title="폴더 열기"
                    aria-label="폴더 열기"
                    onClick={() => onOpenFolder(entry.outputDir)}
                  >
                    📂
                  </button>
                  <button
                    type="button"
                    className="btn btn-ghost btn-icon"
                    title="기록에서 제거"
                    aria-label="기록에서 제거"
                    onClick={() => onRemove(entry.id, entry.completedAt)}
                  >
                    ✕
                  </button>
                </div>
              </div>
            ))}
          </div>
          <div className="library-footer">
            <button type="button" className="btn btn-ghost btn-sm" onClick={onClear}>
              라이브러리 전체 비우기
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
