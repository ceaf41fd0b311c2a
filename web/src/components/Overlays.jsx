import { isWebAddress } from '../lib/announcement.js';
import { asText } from '../lib/format.js';

export function DropOverlay() {
  return (
    <div className="drop-overlay">
      <div className="drop-message">
        <span className="drop-icon">⬇</span>
        <span>동영상 링크를 여기에 놓으세요</span>
      </div>
    </div>
  );
}

export function AnnouncementDialog({ announcement, onDismiss, onOpenLink }) {
  const image = asText(announcement.image_url);
  const body = asText(announcement.body);
  const accent = asText(announcement.accent);
  const hasLink = asText(announcement.link_url) !== '';
  return (
    <div
      className="modal-overlay"
      onClick={(e) => {
        if (e.target === e.currentTarget) onDismiss();
      }}
    >
      <div
        className="modal-card"
        role="dialog"
        aria-modal="true"
        style={accent ? { borderColor: accent } : undefined}
      >
        <button type="button" className="modal-close" title="닫기 (다시 표시 안 함)" onClick={onDismiss}>
          ✕
        </button>
        {isWebAddress(image) && <img className="modal-image" src={image} alt="" />}
        <h2 className="modal-title">{asText(announcement.title)}</h2>
        {body && <p className="modal-body">{body}</p>}
        {hasLink && (
          <div className="modal-actions">
            <button type="button" className="btn btn-download" onClick={onOpenLink}>
              {asText(announcement.button_text) || '자세히 보기'}
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
