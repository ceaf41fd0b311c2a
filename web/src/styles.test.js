import { readFileSync } from 'node:fs';
import path from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';

// The stylesheet as the browser reads it: its rules by selector, and its media rules.
let rules;
let media;
beforeAll(() => {
  const text = readFileSync(path.join(__dirname, 'styles.css'), 'utf8');
  const style = document.createElement('style');
  style.textContent = text;
  document.head.append(style);
  rules = [...style.sheet.cssRules].filter((r) => r.selectorText);
  media = [...style.sheet.cssRules].filter((r) => r.media);
  style.remove();
});

const rule = (selector) => {
  const found = rules.filter((r) => r.selectorText === selector);
  expect(found, selector).toHaveLength(1);
  return found[0].style;
};
// Spacing after commas differs between the parser's forms; the values are compared without it.
const squash = (v) => v.replace(/\s*,\s*/g, ',').replace(/\s+/g, ' ').trim();

describe('stylesheet', () => {
  it.each([
    ['--bg-0', '#0a0612'],
    ['--bg-1', '#14091e'],
    ['--glass', 'rgba(255, 255, 255, 0.06)'],
    ['--glass-hi', 'rgba(255, 255, 255, 0.1)'],
    ['--glass-low', 'rgba(255, 255, 255, 0.03)'],
    ['--border', 'rgba(255, 255, 255, 0.1)'],
    ['--border-strong', 'rgba(255, 255, 255, 0.18)'],
    ['--text', '#f5f5f7'],
    ['--text-dim', '#a8a8b0'],
    ['--text-faint', '#6b6b75'],
    ['--accent', '#ff2050'],
    ['--accent-2', '#ff4477'],
    ['--accent-3', '#c8228a'],
    ['--accent-glow', 'rgba(255, 32, 80, 0.5)'],
    ['--accent-soft', 'rgba(255, 32, 80, 0.15)'],
    ['--purple', '#a855f7'],
    ['--blue', '#3b82f6'],
    ['--cyan', '#06b6d4'],
    ['--success', '#22c55e'],
    ['--success-glow', 'rgba(34, 197, 94, 0.4)'],
    ['--ease', 'cubic-bezier(0.4, 0, 0.2, 1)'],
    ['--ease-out', 'cubic-bezier(0.16, 1, 0.3, 1)'],
    ['--shadow-md', '0 6px 24px rgba(0, 0, 0, 0.5), 0 1px 3px rgba(0, 0, 0, 0.3)'],
    ['--shadow-lg', '0 18px 48px rgba(0, 0, 0, 0.6)'],
  ])('sets the theme variable %s to %s', (name, value) => {
    expect(squash(rule(':root').getPropertyValue(name))).toBe(squash(value));
  });

  it.each([
    ['.header-title', 'gap', '4px'],
    ['.version-badge', 'margin-left', ''],
    ['.btn:disabled', 'opacity', '0.4'],
    ['.btn-download:disabled', 'opacity', ''],
    ['.btn-download:disabled', 'animation', 'none'],
    ['.btn-download', 'background', 'linear-gradient(135deg, var(--accent), var(--accent-2), var(--accent-3))'],
    ['.progress-fill', 'background', 'linear-gradient(90deg, var(--accent), var(--accent-2), var(--accent-3))'],
    ['.hint', 'color', 'var(--accent)'],
    ['.hint', 'font-weight', '500'],
  ])('gives %s the %s %s', (selector, property, value) => {
    expect(squash(rule(selector).getPropertyValue(property))).toBe(squash(value));
  });

  it('sets the monospaced font only where the page shows codes, paths and figures', () => {
    const mono = rules
      .filter((r) => r.style.getPropertyValue('font-family').includes('var(--mono)'))
      .map((r) => r.selectorText)
      .sort();
    expect(mono).toEqual(
      ['.progress-info .status', '.qerror', '.setup-meta code', '.time-unit', '.update-sub', '.url-input'].sort(),
    );
  });
});

// Without GPU compositing every frame of an animation is painted by the CPU: what the window
// shows while nothing happens must not animate frame by frame.
describe('stylesheet at rest', () => {
  it.each(['body::before', 'body::after'])('draws the floating glow %s without a filter or an animation', (selector) => {
    const style = rule(selector);
    expect(style.getPropertyValue('filter')).toBe('');
    expect(style.getPropertyValue('-webkit-filter')).toBe('');
    expect(style.getPropertyValue('animation')).toBe('');
  });

  it('runs endless animations only on what shows while something happens', () => {
    const endless = rules
      .filter((r) => /\binfinite\b/.test(r.style.getPropertyValue('animation')))
      .map((r) => r.selectorText)
      .sort();
    expect(endless).toEqual(
      [
        '.brand-link:hover .brand-text', // under the pointer
        '.hint::before', // while a video's information loads
        '.qtag.live',
        '.progress-fill', // while a job runs
        '.progress-fill::after',
        '.drop-icon', // while a link is dragged over the window
      ].sort(),
    );
  });

  it('pauses animations while the page is hidden and drops them when reduced motion is asked for', () => {
    const paused = rules.find((r) => squash(r.selectorText).startsWith('.page-hidden *,'));
    expect(paused?.style.getPropertyValue('animation-play-state')).toBe('paused');
    const reduced = media.find((r) => r.media.mediaText === '(prefers-reduced-motion: reduce)');
    const all = [...(reduced?.cssRules ?? [])].find((r) => squash(r.selectorText) === '*,*::before,*::after');
    expect(all?.style.getPropertyValue('animation')).toMatch(/^none/);
    expect(all?.style.getPropertyValue('transition')).toMatch(/^none/);
  });
});
