import {
  asText,
  audioQualityText,
  formatDuration,
  formatViewCount,
  videoQualityText,
} from '../lib/format.js';
import { Thumbnail } from './Thumbnail.jsx';

export function VideoCard({ info }) {
  const thumbnail = asText(info.thumbnail);
  const chapters = Number(info.chapter_count) || 0;
  return (
    <div className="card">
      <div className="label">영상정보</div>
      <div className="preview">
        <Thumbnail className="thumb" src={thumbnail} />
        <div className="meta">
          <h2 className="title">{asText(info.title)}</h2>
          <div className="sub">
            <span>👤 {asText(info.uploader) || '-'}</span>
            <span>⏱ {formatDuration(info.duration)}</span>
            <span>👁 {formatViewCount(info.view_count)}</span>
          </div>
          <div className="quality-tags">
            {info.is_live === true && <span className="qtag live">🔴 LIVE</span>}
            {chapters > 0 && <span className="qtag chapter">📑 챕터 {chapters}개</span>}
            <span className="qtag video">🎬 최대 {videoQualityText(info)}</span>
            <span className="qtag audio">🎵 최대 {audioQualityText(info)}</span>
          </div>
        </div>
      </div>
    </div>
  );
}
