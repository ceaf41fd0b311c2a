// Short display texts for back-end values and page settings. Pure; "-" stands for a missing value.

const pad2 = (n) => String(n).padStart(2, '0');

const present = (n) => typeof n === 'number' && Number.isFinite(n) && n > 0;

export function formatDuration(seconds) {
  if (!present(seconds)) return '-';
  const total = Math.floor(seconds);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(s)}` : `${m}:${pad2(s)}`;
}

export function formatViewCount(count) {
  if (!present(count)) return '-';
  if (count >= 100_000_000) return `${(count / 100_000_000).toFixed(1)}억회`;
  if (count >= 10_000) return `${(count / 10_000).toFixed(1)}만회`;
  if (count >= 1_000) return `${(count / 1_000).toFixed(1)}천회`;
  return `${count}회`;
}

export function resolutionClass(height) {
  if (!present(height)) return '-';
  if (height >= 4320) return '8K';
  if (height >= 2160) return '4K';
  if (height >= 1440) return 'QHD';
  if (height >= 1080) return 'FHD';
  if (height >= 720) return 'HD';
  return `${height}p`;
}

export function videoQualityText(info) {
  const height = info?.max_height;
  if (!present(height)) return '-';
  const fps = Number(info.max_fps);
  const rate = fps >= 50 ? String(Math.round(fps)) : '';
  const codec = typeof info.max_vcodec === 'string' && info.max_vcodec ? ` ${info.max_vcodec}` : '';
  return `${resolutionClass(height)} (${height}p${rate})${codec}`;
}

export function audioQualityText(info) {
  const abr = info?.max_abr;
  if (!present(abr)) return '-';
  const codec = typeof info.max_acodec === 'string' && info.max_acodec ? ` ${info.max_acodec}` : '';
  return `${Math.round(abr)} kbps${codec}`;
}

export function qualityLabel(quality) {
  if (quality === 'best') return '최고';
  if (quality === '2160') return '4K';
  return `${quality}p`;
}

export function makeFormatLabel(kind, quality, shorts) {
  switch (kind) {
    case 'mp3':
      return '🎵 MP3';
    case 'webm':
      return '🌐 WebM';
    case 'gif':
      return '🎞 GIF';
    case 'shorts':
      return `✨ 쇼츠 ${shorts?.count}개 × ${shorts?.duration}초`;
    case 'premiere':
      return `✂️ Premiere ProRes ${qualityLabel(quality)}`;
    default:
      return `🎬 MP4 ${qualityLabel(quality)}`;
  }
}

export function relativeTime(ms, now = Date.now()) {
  if (typeof ms !== 'number' || !Number.isFinite(ms)) return '-';
  const s = Math.floor((now - ms) / 1000);
  if (s < 60) return '방금';
  if (s < 3_600) return `${Math.floor(s / 60)}분 전`;
  if (s < 86_400) return `${Math.floor(s / 3_600)}시간 전`;
  if (s < 604_800) return `${Math.floor(s / 86_400)}일 전`;
  const d = new Date(ms);
  return `${d.getMonth() + 1}/${d.getDate()}`;
}

const SECTION = /^(\d+):(\d+):(\d+)-(\d+):(\d+):(\d+)$/;

// Start hours, minutes, seconds, then the end's; six zeros for anything else.
export function parseSection(text) {
  const m = typeof text === 'string' ? SECTION.exec(text) : null;
  return m ? m.slice(1).map(Number) : [0, 0, 0, 0, 0, 0];
}

export function formatSection(parts) {
  if (parts.every((n) => n === 0)) return '';
  const half = (a) => a.map(pad2).join(':');
  return `${half(parts.slice(0, 3))}-${half(parts.slice(3, 6))}`;
}

// Remote records are shown as text only; anything else in a text field shows as nothing.
export const asText = (value) => (typeof value === 'string' ? value : '');
