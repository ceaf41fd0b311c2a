// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  isWebAddress,
  sanitizeDismissed,
  shouldShowAnnouncement,
  withDismissed,
} from './announcement.js';

const now = Date.parse('2024-06-15T12:00:00Z');
const ann = (over = {}) => ({ id: 'a1', title: 't', show_from: '', show_until: '', ...over });

describe('shouldShowAnnouncement', () => {
  it.each([
    ['a plain one', ann(), [], true],
    ['null', null, [], false],
    ['one without id', ann({ id: '' }), [], false],
    ['one with a numeric id', ann({ id: 5 }), [], false],
    ['a dismissed one', ann(), ['x', 'a1'], false],
    ['one not shown yet', ann({ show_from: '2024-06-16' }), [], false],
    ['one already shown from', ann({ show_from: '2024-06-15' }), [], true],
    ['one past its end', ann({ show_until: '2024-06-14T23:59:59Z' }), [], false],
    ['one before its end', ann({ show_until: '2024-06-16' }), [], true],
    ['dates that are no dates', ann({ show_from: 'soon', show_until: 'later' }), [], true],
  ])('%s', (_, a, dismissed, out) => expect(shouldShowAnnouncement(a, dismissed, now)).toBe(out));
});

describe('dismissed list', () => {
  it('keeps only texts of a stored array', () => {
    expect(sanitizeDismissed(['a', 1, null, 'b'])).toEqual(['a', 'b']);
    expect(sanitizeDismissed({ a: 1 })).toEqual([]);
    expect(sanitizeDismissed('a')).toEqual([]);
  });

  it('only grows', () => {
    const list = ['a'];
    expect(withDismissed(list, 'a')).toBe(list);
    expect(withDismissed(list, 'b')).toEqual(['a', 'b']);
  });
});

describe('isWebAddress', () => {
  it.each([
    ['https://cdn.example.com/a.png', true],
    ['http://x/y', true],
    ['javascript:alert(1)', false],
    ['data:image/png;base64,AAAA', false],
    ['file:///etc/passwd', false],
    ['', false],
    [null, false],
  ])('%j -> %s', (url, out) => expect(isWebAddress(url)).toBe(out));
});
