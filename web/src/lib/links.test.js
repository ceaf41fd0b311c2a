// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { SUPPORTED_DOMAINS, findSupportedLink, isWebLink, normalizeUrl } from './links.js';

describe('findSupportedLink', () => {
  it.each([
    ['https://www.youtube.com/watch?v=abc', 'https://www.youtube.com/watch?v=abc'],
    ['볼만한 영상: https://youtu.be/xyz 꼭 보세요', 'https://youtu.be/xyz'],
    ['HTTPS://YOUTU.BE/ABC', 'HTTPS://YOUTU.BE/ABC'],
    ['<a href="https://vimeo.com/12">x</a>', 'https://vimeo.com/12'],
    ["'https://www.tiktok.com/@a/video/1'", 'https://www.tiktok.com/@a/video/1'],
    ['https://example.com/a https://x.com/u/status/1', 'https://x.com/u/status/1'],
    // A host that merely contains a supported name counts.
    ['https://netflix.com/title/1', 'https://netflix.com/title/1'],
    ['https://play.sooplive.co.kr/abc/1', 'https://play.sooplive.co.kr/abc/1'],
    ['http://tv.naver.com/v/1', 'http://tv.naver.com/v/1'],
    ['https://example.com/video', null],
    ['youtube.com/watch?v=abc', null],
    ['ftp://youtube.com/x', null],
    ['', null],
    [undefined, null],
  ])('%j', (text, out) => expect(findSupportedLink(text)).toBe(out));

  it('covers twenty site names in order', () => {
    expect(SUPPORTED_DOMAINS).toHaveLength(20);
    for (const domain of SUPPORTED_DOMAINS) {
      expect(findSupportedLink(`see http://www.${domain}/v`)).toBe(`http://www.${domain}/v`);
    }
  });
});

describe('isWebLink', () => {
  it.each([
    ['https://a', true],
    ['http://example.com/v', true],
    ['HTTP://EXAMPLE.COM', true],
    ['https://', false],
    ['https:// a', false],
    ['www.youtube.com', false],
    ['file:///etc/passwd', false],
    ['', false],
  ])('%j -> %s', (text, out) => expect(isWebLink(text)).toBe(out));
});

describe('normalizeUrl', () => {
  it.each([
    ['  https://youtu.be/x \n', 'https://youtu.be/x'],
    ['https://vod.SoopLive.com/player/1', 'https://vod.sooplive.co.kr/player/1'],
    ['https://sooplive.com/a?r=sooplive.com', 'https://sooplive.co.kr/a?r=sooplive.co.kr'],
    ['https://play.sooplive.co.kr/a', 'https://play.sooplive.co.kr/a'],
  ])('%j', (text, out) => expect(normalizeUrl(text)).toBe(out));
});
