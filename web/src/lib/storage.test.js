import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readFlag, readJson, readString, removeKey, writeJson, writeString } from './storage.js';
import { clampPercent, percentText } from './progress.js';
import { toolFolderText } from './platform.js';

describe('storage', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => vi.restoreAllMocks());

  it('reads absent, unparsable and flag values', () => {
    expect(readString('k')).toBeNull();
    expect(readJson('k')).toBeUndefined();
    localStorage.setItem('k', '{oops');
    expect(readJson('k')).toBeUndefined();
    localStorage.setItem('k', '[1]');
    expect(readJson('k')).toEqual([1]);
    for (const [v, out] of [['1', true], ['true', false], ['0', false]]) {
      localStorage.setItem('f', v);
      expect(readFlag('f')).toBe(out);
    }
  });

  it('reports a failing write and keeps going', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    vi.spyOn(Storage.prototype, 'removeItem').mockImplementation(() => {
      throw new DOMException('no', 'SecurityError');
    });
    expect(writeString('k', 'v')).toBe(false);
    expect(writeJson('k', [1])).toBe(false);
    expect(removeKey('k')).toBe(false);
  });

  it('survives a storage that cannot be read at all', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('no', 'SecurityError');
    });
    expect(readString('k')).toBeNull();
    expect(readJson('k')).toBeUndefined();
  });
});

describe('progress figures', () => {
  it.each([
    [42.25, 42.25, '42.3%'],
    [0, 0, '0.0%'],
    [150, 100, '100.0%'],
    [-5, 0, '0.0%'],
    [undefined, 0, '0.0%'],
    [null, 0, '0.0%'],
    ['50', 0, '0.0%'],
    [Number.NaN, 0, '0.0%'],
  ])('%s', (input, clamped, text) => {
    expect(clampPercent(input)).toBe(clamped);
    expect(percentText(input)).toBe(text);
  });
});

describe('toolFolderText', () => {
  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', '~/.local/share/com.dorvane.clipferry/binaries'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', '~/Library/Application Support/com.dorvane.clipferry/binaries'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', '%LocalAppData%\\com.dorvane.clipferry\\binaries'],
  ])('%s', (ua, out) => expect(toolFolderText(ua)).toBe(out));
});
