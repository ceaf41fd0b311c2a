import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { invoke } from './bridge.js';

// The text the page posts, as the desktop side receives it.
let posted;
beforeEach(() => {
  posted = [];
  window.__kivoFakeTransport = (text) => posted.push(text);
});
afterEach(() => {
  delete window.__kivoFakeTransport;
});

// Text that survives a trip through UTF-8 unchanged holds no lone surrogate.
const isWellFormed = (text) => new TextDecoder().decode(new TextEncoder().encode(text)) === text;

describe('bridge messages', () => {
  it.each([
    ['a high surrogate at the end of a link', 'https://youtu.be/a\ud800', 'https://youtu.be/a\ufffd'],
    ['a low surrogate at the start', '\udc00https://youtu.be/a', '\ufffdhttps://youtu.be/a'],
    ['a pair in the wrong order', 'x\ude00\ud83dy', 'x\ufffd\ufffdy'],
    ['a whole pair beside a lone half', '😀\ud83d', '😀\ufffd'],
    ['Hangul and emoji only', '사용자 🎬 https://youtu.be/b', '사용자 🎬 https://youtu.be/b'],
  ])('posts well-formed text for %s', (_name, url, sent) => {
    invoke('get_video_info', { url });
    expect(posted).toHaveLength(1);
    const [text] = posted;
    expect(text).not.toMatch(/\\u[dD][89a-fA-F]/);
    expect(isWellFormed(text)).toBe(true);
    expect(JSON.parse(text)).toMatchObject({ cmd: 'get_video_info', args: { url: sent } });
  });

  it('replaces lone surrogates inside nested records and lists', () => {
    invoke('download_video', { opts: { url: 'u', subtitle_langs: 'ko,\udbff', parts: ['\udfff'] } });
    const { args } = JSON.parse(posted[0]);
    expect(args.opts).toEqual({ url: 'u', subtitle_langs: 'ko,\ufffd', parts: ['\ufffd'] });
    expect(isWellFormed(posted[0])).toBe(true);
  });

  it('keeps every other value as it is', () => {
    const opts = { url: 'https://x', gif_fps: 15, sponsorblock: true, cookies_browser: '', none: null };
    invoke('download_video', { opts });
    expect(JSON.parse(posted[0]).args).toEqual({ opts });
  });
});
