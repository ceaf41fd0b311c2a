// The page's option records, the format id they select, and the argument objects of a job.

export const defaultAdvancedOptions = Object.freeze({
  subtitlesEnabled: false,
  subtitleLangs: 'ko,en',
  subtitleAuto: false,
  subtitleEmbed: false,
  sponsorblock: false,
  rateLimit: '',
  cookiesBrowser: '',
  splitChapters: false,
  sectionEnabled: false,
  downloadSection: '',
  liveFromStart: false,
  gifFps: 15,
  gifWidth: 480,
});

export const defaultShortsSettings = Object.freeze({
  count: 3,
  duration: 30,
  cropMode: 'center',
});

export const FORMAT_KINDS = ['mp4', 'premiere', 'mp3', 'webm', 'gif', 'shorts'];
export const QUALITIES = ['best', '2160', '1440', '1080', '720', '480'];
export const GIF_FPS_RANGE = { min: 5, max: 30, fallback: 15 };
export const GIF_WIDTH_RANGE = { min: 120, max: 1280, fallback: 480 };

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

const sameType = (value, model) =>
  typeof model === 'number'
    ? typeof value === 'number' && Number.isFinite(value)
    : typeof value === typeof model;

// Lays a stored record over the defaults. A stored field of the wrong type would make every job
// fail, so it falls back to its default; fields the defaults lack are kept as they are.
export function mergeSettings(stored, defaults) {
  const merged = { ...defaults };
  if (!isPlainObject(stored)) return merged;
  for (const [key, value] of Object.entries(stored)) {
    if (!(key in defaults) || sameType(value, defaults[key])) merged[key] = value;
  }
  return merged;
}

export function formatIdOf(kind, quality) {
  switch (kind) {
    case 'mp3':
    case 'webm':
    case 'gif':
      return kind;
    case 'premiere':
      return `premiere-${quality}`;
    default:
      return `mp4-${quality}`;
  }
}

export function activeAdvancedCount(adv) {
  return [
    adv.subtitlesEnabled === true,
    adv.sponsorblock === true,
    Boolean(adv.rateLimit),
    Boolean(adv.cookiesBrowser),
    adv.splitChapters === true,
    adv.sectionEnabled === true,
    adv.liveFromStart === true,
  ].filter(Boolean).length;
}

// What a GIF number field's edit stores: its number, or the fallback for 0 or no number.
export function gifFieldValue(raw, fallback) {
  const n = typeof raw === 'number' ? raw : parseFloat(raw);
  return Number.isFinite(n) && n !== 0 ? n : fallback;
}

// What a job sends for a GIF value: a whole number within the field's range; 0 stands for the
// field's default, as the field itself reads it. The field shows this once it loses focus.
export function sentGifValue(value, { min, max, fallback }) {
  const n = typeof value === 'number' && Number.isFinite(value) && value !== 0 ? Math.round(value) : fallback;
  return Math.min(max, Math.max(min, n));
}

const U32_MAX = 4294967295;
const whole = (value, max = Number.MAX_SAFE_INTEGER) =>
  typeof value === 'number' && Number.isFinite(value) && value > 0
    ? Math.min(max, Math.floor(value))
    : 0;

export function shortsEstimateMinutes(shorts) {
  return Math.ceil((shorts.count * shorts.duration) / 30);
}

// The back end reads these as unsigned integers: a fraction or a negative number would refuse
// the whole call, so they go as whole numbers within their fields' ranges.
export function buildDownloadOptions(job) {
  const adv = job.adv;
  const premiere = job.formatId.startsWith('premiere-');
  return {
    url: job.url,
    format_id: job.formatId,
    output_dir: job.outputDir,
    subtitles_enabled: adv.subtitlesEnabled,
    subtitle_langs: adv.subtitleLangs,
    subtitle_auto: adv.subtitleAuto,
    subtitle_embed: premiere ? false : adv.subtitleEmbed,
    split_chapters: premiere ? false : adv.splitChapters,
    sponsorblock: adv.sponsorblock,
    rate_limit: adv.rateLimit,
    cookies_browser: adv.cookiesBrowser,
    download_section: adv.sectionEnabled ? adv.downloadSection : '',
    live_from_start: adv.liveFromStart,
    gif_fps: sentGifValue(adv.gifFps, GIF_FPS_RANGE),
    gif_width: sentGifValue(adv.gifWidth, GIF_WIDTH_RANGE),
    duration_seconds: whole(job.info?.duration),
  };
}

export function buildShortsOptions(job) {
  return {
    url: job.url,
    output_dir: job.outputDir,
    shorts_count: whole(job.shorts.count, U32_MAX),
    clip_duration: whole(job.shorts.duration, U32_MAX),
    crop_mode: job.shorts.cropMode,
    cookies_browser: job.adv.cookiesBrowser,
  };
}
