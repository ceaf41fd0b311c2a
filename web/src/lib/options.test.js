// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  activeAdvancedCount,
  buildDownloadOptions,
  buildShortsOptions,
  defaultAdvancedOptions,
  defaultShortsSettings,
  formatIdOf,
  gifFieldValue,
  mergeSettings,
  shortsEstimateMinutes,
} from './options.js';

const job = (over = {}) => ({
  id: 'j1',
  url: 'https://youtu.be/x',
  info: { title: 'T', duration: 212 },
  formatLabel: '🎬 MP4 1080p',
  formatId: 'mp4-1080',
  outputDir: '/home/u/Downloads',
  adv: { ...defaultAdvancedOptions },
  status: 'pending',
  ...over,
});

describe('mergeSettings', () => {
  it('keeps stored values and fills missing fields from the defaults', () => {
    const merged = mergeSettings({ gifFps: 24, subtitleLangs: 'ja' }, defaultAdvancedOptions);
    expect(merged).toEqual({ ...defaultAdvancedOptions, gifFps: 24, subtitleLangs: 'ja' });
    expect(merged.gifWidth).toBe(480);
    expect(Object.keys(merged)).toEqual(Object.keys(defaultAdvancedOptions));
  });

  it('keeps stored fields the defaults lack', () => {
    expect(mergeSettings({ extra: [1] }, defaultShortsSettings)).toEqual({
      ...defaultShortsSettings,
      extra: [1],
    });
  });

  it.each([
    ['a field of the wrong type', { gifFps: '15', sponsorblock: 1, rateLimit: null }],
    ['a number that is not finite', { gifWidth: Number.NaN }],
  ])('drops %s', (_, stored) => {
    expect(mergeSettings(stored, defaultAdvancedOptions)).toEqual(defaultAdvancedOptions);
  });

  it.each([[null], [[1, 2]], ['text'], [5], [undefined]])('ignores a stored %j', (stored) => {
    expect(mergeSettings(stored, defaultShortsSettings)).toEqual(defaultShortsSettings);
  });
});

describe('formatIdOf', () => {
  it.each([
    ['mp3', '720', 'mp3'],
    ['webm', '2160', 'webm'],
    ['gif', '1080', 'gif'],
    ['premiere', '1440', 'premiere-1440'],
    ['mp4', 'best', 'mp4-best'],
    ['shorts', '720', 'mp4-720'],
  ])('%s %s -> %s', (kind, q, out) => expect(formatIdOf(kind, q)).toBe(out));
});

describe('activeAdvancedCount', () => {
  it('counts the seven switches and ignores the GIF values', () => {
    expect(activeAdvancedCount(defaultAdvancedOptions)).toBe(0);
    expect(activeAdvancedCount({ ...defaultAdvancedOptions, gifFps: 30, subtitleAuto: true })).toBe(0);
    expect(
      activeAdvancedCount({
        ...defaultAdvancedOptions,
        subtitlesEnabled: true,
        sponsorblock: true,
        rateLimit: '5',
        cookiesBrowser: 'firefox',
        splitChapters: true,
        sectionEnabled: true,
        liveFromStart: true,
      }),
    ).toBe(7);
  });
});

describe('gifFieldValue', () => {
  it.each([
    ['24', 15, 24],
    ['', 15, 15],
    ['0', 480, 480],
    ['abc', 480, 480],
    ['12.5', 15, 12.5],
  ])('%j -> %s', (raw, fallback, out) => expect(gifFieldValue(raw, fallback)).toBe(out));
});

describe('buildDownloadOptions', () => {
  it('sends all sixteen keys in order with their types', () => {
    const opts = buildDownloadOptions(job());
    expect(Object.keys(opts)).toEqual([
      'url',
      'format_id',
      'output_dir',
      'subtitles_enabled',
      'subtitle_langs',
      'subtitle_auto',
      'subtitle_embed',
      'split_chapters',
      'sponsorblock',
      'rate_limit',
      'cookies_browser',
      'download_section',
      'live_from_start',
      'gif_fps',
      'gif_width',
      'duration_seconds',
    ]);
    expect(JSON.stringify(opts)).toBe(
      '{"url":"https://youtu.be/x","format_id":"mp4-1080","output_dir":"/home/u/Downloads",' +
        '"subtitles_enabled":false,"subtitle_langs":"ko,en","subtitle_auto":false,' +
        '"subtitle_embed":false,"split_chapters":false,"sponsorblock":false,"rate_limit":"",' +
        '"cookies_browser":"","download_section":"","live_from_start":false,"gif_fps":15,' +
        '"gif_width":480,"duration_seconds":212}',
    );
  });

  it('passes the advanced choices through as typed', () => {
    const adv = {
      ...defaultAdvancedOptions,
      subtitlesEnabled: true,
      subtitleLangs: 'ko, ja',
      subtitleAuto: true,
      subtitleEmbed: true,
      splitChapters: true,
      sponsorblock: true,
      rateLimit: '2.5',
      cookiesBrowser: 'whale',
      sectionEnabled: true,
      downloadSection: '00:01:00-00:02:00',
      liveFromStart: true,
    };
    expect(buildDownloadOptions(job({ adv }))).toMatchObject({
      subtitles_enabled: true,
      subtitle_langs: 'ko, ja',
      subtitle_auto: true,
      subtitle_embed: true,
      split_chapters: true,
      sponsorblock: true,
      rate_limit: '2.5',
      cookies_browser: 'whale',
      download_section: '00:01:00-00:02:00',
      live_from_start: true,
    });
  });

  it('turns off embedding and chapter splitting for the Premiere format', () => {
    const adv = { ...defaultAdvancedOptions, subtitleEmbed: true, splitChapters: true };
    const opts = buildDownloadOptions(job({ formatId: 'premiere-1080', adv }));
    expect(opts.subtitle_embed).toBe(false);
    expect(opts.split_chapters).toBe(false);
  });

  it('sends no section while section cutting is off', () => {
    const adv = { ...defaultAdvancedOptions, downloadSection: '00:00:10-00:00:20' };
    expect(buildDownloadOptions(job({ adv })).download_section).toBe('');
  });

  it.each([
    [12.5, 1000.4, 13, 1000],
    [1, 50, 5, 120],
    [-3, -1, 5, 120],
    [120, 5000, 30, 1280],
    [30, 1280, 30, 1280],
    [0, 0, 15, 480],
  ])('sends GIF fields %s, %s as %s, %s', (fps, width, outFps, outWidth) => {
    const adv = { ...defaultAdvancedOptions, gifFps: fps, gifWidth: width };
    const opts = buildDownloadOptions(job({ formatId: 'gif', adv }));
    expect([opts.gif_fps, opts.gif_width]).toEqual([outFps, outWidth]);
  });

  it.each([
    [{ duration: 0 }, 0],
    [{}, 0],
    [undefined, 0],
    [{ duration: 61.7 }, 61],
  ])('sends duration of %j as %s', (info, out) => {
    expect(buildDownloadOptions(job({ info })).duration_seconds).toBe(out);
  });
});

describe('buildShortsOptions', () => {
  it('sends the six keys in order and only the cookies of the advanced options', () => {
    const opts = buildShortsOptions(
      job({
        formatId: 'mp4-720',
        shorts: { count: 5, duration: 45, cropMode: 'blur' },
        adv: { ...defaultAdvancedOptions, cookiesBrowser: 'chrome', sponsorblock: true },
      }),
    );
    expect(JSON.stringify(opts)).toBe(
      '{"url":"https://youtu.be/x","output_dir":"/home/u/Downloads","shorts_count":5,' +
        '"clip_duration":45,"crop_mode":"blur","cookies_browser":"chrome"}',
    );
  });
});

describe('shortsEstimateMinutes', () => {
  it.each([
    [{ count: 5, duration: 60 }, 10],
    [{ count: 3, duration: 15 }, 2],
    [{ count: 1, duration: 30 }, 1],
    [{ count: 10, duration: 45 }, 15],
  ])('%j -> %s', (shorts, out) => expect(shortsEstimateMinutes(shorts)).toBe(out));
});
