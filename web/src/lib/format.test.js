// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  audioQualityText,
  formatDuration,
  formatSection,
  formatViewCount,
  makeFormatLabel,
  parseSection,
  qualityLabel,
  relativeTime,
  resolutionClass,
  videoQualityText,
} from './format.js';

describe('formatDuration', () => {
  it.each([
    [0, '-'],
    [undefined, '-'],
    [null, '-'],
    [5, '0:05'],
    [59, '0:59'],
    [61, '1:01'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [36125, '10:02:05'],
  ])('%s -> %s', (input, out) => expect(formatDuration(input)).toBe(out));
});

describe('formatViewCount', () => {
  it.each([
    [0, '-'],
    [undefined, '-'],
    [7, '7회'],
    [999, '999회'],
    [1000, '1.0천회'],
    [9999, '10.0천회'],
    [15000, '1.5만회'],
    [99_999_999, '10000.0만회'],
    [100_000_000, '1.0억회'],
    [123_456_789, '1.2억회'],
  ])('%s -> %s', (input, out) => expect(formatViewCount(input)).toBe(out));
});

describe('resolutionClass', () => {
  it.each([
    [0, '-'],
    [360, '360p'],
    [719, '719p'],
    [720, 'HD'],
    [1080, 'FHD'],
    [1440, 'QHD'],
    [2160, '4K'],
    [4320, '8K'],
  ])('%s -> %s', (input, out) => expect(resolutionClass(input)).toBe(out));
});

describe('quality texts', () => {
  it.each([
    [{ max_height: 1080, max_fps: 59.94, max_vcodec: 'H.264' }, 'FHD (1080p60) H.264'],
    [{ max_height: 1080, max_fps: 30, max_vcodec: 'H.264' }, 'FHD (1080p) H.264'],
    [{ max_height: 1440, max_fps: 0, max_vcodec: '' }, 'QHD (1440p)'],
    [{ max_height: 2160, max_fps: 50, max_vcodec: 'VP9' }, '4K (2160p50) VP9'],
    [{ max_height: 0, max_fps: 60, max_vcodec: 'AV1' }, '-'],
    [{}, '-'],
  ])('video %j -> %s', (info, out) => expect(videoQualityText(info)).toBe(out));

  it.each([
    [{ max_abr: 129.5, max_acodec: 'Opus' }, '130 kbps Opus'],
    [{ max_abr: 128, max_acodec: '' }, '128 kbps'],
    [{ max_abr: 0, max_acodec: 'AAC' }, '-'],
  ])('audio %j -> %s', (info, out) => expect(audioQualityText(info)).toBe(out));
});

describe('labels', () => {
  it.each([
    ['best', '최고'],
    ['2160', '4K'],
    ['1440', '1440p'],
    ['480', '480p'],
  ])('qualityLabel %s', (q, out) => expect(qualityLabel(q)).toBe(out));

  const shorts = { count: 5, duration: 45, cropMode: 'blur' };
  it.each([
    ['mp3', '1080', '🎵 MP3'],
    ['webm', '720', '🌐 WebM'],
    ['gif', '720', '🎞 GIF'],
    ['shorts', '720', '✨ 쇼츠 5개 × 45초'],
    ['premiere', '2160', '✂️ Premiere ProRes 4K'],
    ['mp4', 'best', '🎬 MP4 최고'],
    ['mp4', '1080', '🎬 MP4 1080p'],
  ])('makeFormatLabel %s %s', (kind, q, out) => expect(makeFormatLabel(kind, q, shorts)).toBe(out));
});

describe('relativeTime', () => {
  const now = new Date(2024, 4, 20, 12, 0, 0).getTime();
  it.each([
    [now + 60_000, '방금'],
    [now, '방금'],
    [now - 59_999, '방금'],
    [now - 60_000, '1분 전'],
    [now - 3_599_000, '59분 전'],
    [now - 3_600_000, '1시간 전'],
    [now - 86_399_000, '23시간 전'],
    [now - 86_400_000, '1일 전'],
    [now - 604_799_000, '6일 전'],
    [now - 604_800_000, '5/13'],
  ])('%s', (t, out) => expect(relativeTime(t, now)).toBe(out));
});

describe('time sections', () => {
  it.each([
    ['01:02:03-00:10:00', [1, 2, 3, 0, 10, 0]],
    ['1:2:3-4:5:6', [1, 2, 3, 4, 5, 6]],
    ['', [0, 0, 0, 0, 0, 0]],
    [' 01:02:03-00:10:00', [0, 0, 0, 0, 0, 0]],
    ['01:02-00:10:00', [0, 0, 0, 0, 0, 0]],
    ['01:02:03~00:10:00', [0, 0, 0, 0, 0, 0]],
    ['01.02.03-00.10.00', [0, 0, 0, 0, 0, 0]],
    [undefined, [0, 0, 0, 0, 0, 0]],
  ])('parseSection %j', (text, out) => expect(parseSection(text)).toEqual(out));

  it.each([
    [[1, 2, 3, 0, 10, 0], '01:02:03-00:10:00'],
    [[0, 0, 0, 0, 0, 0], ''],
    [[0, 0, 0, 0, 0, 5], '00:00:00-00:00:05'],
    [[23, 59, 59, 23, 59, 59], '23:59:59-23:59:59'],
  ])('formatSection %j', (parts, out) => expect(formatSection(parts)).toBe(out));
});
