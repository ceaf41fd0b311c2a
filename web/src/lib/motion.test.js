import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EASE, EASE_IN_OUT, MOTIONS, STEP_MS, progressAt, startMotion } from './motion.js';

// A window whose clock, timers, visibility and reduced-motion setting the test drives; its
// timers fire `late` ms after they are due.
function fakeWindow({ reduce = false, late = 0 } = {}) {
  let now = 0;
  let nextId = 1;
  const timers = new Map();
  const mediaListeners = new Set();
  const media = {
    matches: reduce,
    addEventListener: (_, f) => mediaListeners.add(f),
    removeEventListener: (_, f) => mediaListeners.delete(f),
  };
  let visibility = 'visible';
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
  return {
    document,
    performance: { now: () => now },
    matchMedia: () => media,
    setTimeout: (f, ms) => {
      timers.set(nextId, { f, at: now + ms + late });
      return nextId++;
    },
    clearTimeout: (id) => timers.delete(id),
    pending: () => timers.size,
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].f();
      }
      now = end;
    },
    setVisibility(state) {
      visibility = state;
      document.dispatchEvent(new Event('visibilitychange'));
    },
    setReduce(on) {
      media.matches = on;
      for (const f of mediaListeners) f();
    },
  };
}

const motion = (name) => MOTIONS.find((m) => m.name === name);
const value = (el, name) => el.style.getPropertyValue(`--${name}`);
const expected = (name, ms) => progressAt(motion(name), ms).toFixed(4);

describe('progressAt', () => {
  const float1 = motion('float1');
  it.each([
    ['at rest when it starts', 0, 0],
    ['at the middle keyframe half a period in', 10_000, 1],
    ['half way up a quarter in (the easing is symmetric)', 5_000, 0.5],
    ['half way down three quarters in', 15_000, 0.5],
    ['at rest again after a period', 20_000, 0],
    ['on its next period after one', 25_000, 0.5],
  ])('is %s', (_, ms, want) => {
    expect(progressAt(float1, ms)).toBeCloseTo(want, 6);
  });

  it('rises with time to the middle and falls back the same way', () => {
    let last = -1;
    for (let ms = 0; ms <= 10_000; ms += 250) {
      const p = progressAt(float1, ms);
      expect(p).toBeGreaterThanOrEqual(last);
      expect(progressAt(float1, 20_000 - ms)).toBeCloseTo(p, 6);
      last = p;
    }
  });

  it.each([
    ['ease', EASE, 0.25, 0.4085],
    ['ease', EASE, 0.5, 0.8024],
    ['ease-in-out', EASE_IN_OUT, 0.25, 0.1291],
  ])('follows the CSS %s curve at %s', (_, easing, x, y) => {
    expect(easing(x)).toBeCloseTo(y, 3);
  });
});

describe('startMotion', () => {
  let win;
  let stop;
  beforeEach(() => {
    document.body.innerHTML =
      '<span class="brand-text"></span><button class="btn-download"></button><button class="btn-download" disabled></button>';
  });
  afterEach(() => {
    stop?.();
    stop = null;
    vi.restoreAllMocks();
    document.body.innerHTML = '';
  });

  // Every value the motions set, with the fake time at which they set it, grouped by moment.
  function watchSteps(w) {
    const steps = new Map();
    const original = CSSStyleDeclaration.prototype.setProperty;
    vi.spyOn(CSSStyleDeclaration.prototype, 'setProperty').mockImplementation(function set(name, v, priority) {
      const at = w.performance.now();
      if (!steps.has(at)) steps.set(at, {});
      steps.get(at)[name.slice(2)] = v;
      return original.call(this, name, v, priority);
    });
    return steps;
  }

  it('moves each motion on its own grid, never in one step with a motion far from it', () => {
    win = fakeWindow();
    const steps = watchSteps(win);
    stop = startMotion(win);
    win.advance(6 * STEP_MS);
    for (const m of MOTIONS) {
      const grid = [];
      for (let t = m.atMs; t <= 6 * STEP_MS; t += m.everyMs) grid.push(t);
      const moved = [...steps].filter(([, set]) => m.name in set);
      expect(moved.map(([at]) => at), m.name).toEqual(grid);
      for (const [at, set] of moved) expect(set[m.name], `${m.name} at ${at}`).toBe(expected(m.name, at));
    }
    // The glows sit in opposite corners, the button between them, the brand text by the first
    // glow: a step of two far apart would repaint all that lies between.
    const apart = [['float1', 'float2'], ['float1', 'gradient-shift'], ['float2', 'gradient-shift'],
      ['float2', 'brand-flow'], ['brand-flow', 'gradient-shift']];
    for (const [at, set] of steps) {
      for (const [x, y] of apart) expect(x in set && y in set, `${x} with ${y} at ${at}`).toBe(false);
    }
    expect(win.pending()).toBe(1);
  });

  it('leaves a disabled start button flat', () => {
    win = fakeWindow();
    stop = startMotion(win);
    win.advance(3 * STEP_MS);
    expect(value(document.querySelector('.btn-download:disabled'), 'gradient-shift')).toBe('');
  });

  it('keeps to the grid when its timers fire late', () => {
    win = fakeWindow({ late: 300 });
    const steps = watchSteps(win);
    stop = startMotion(win);
    win.advance(4 * STEP_MS + 400);
    const moments = (name) => [...steps].filter(([, set]) => name in set).map(([at]) => at);
    // Each moves once per interval, 300 ms late, without the lateness adding up.
    expect(moments('brand-flow')).toEqual([0, 1, 2, 3, 4].map((k) => k * STEP_MS + (k ? 300 : 0)));
    expect(moments('float2')).toEqual([(5 * STEP_MS) / 4 + 300, (13 * STEP_MS) / 4 + 300]);
    expect(value(document.querySelector('.brand-text'), 'brand-flow')).toBe(expected('brand-flow', 4 * STEP_MS + 300));
  });

  it('does not tick while the page is hidden, and pauses the CSS animations', () => {
    win = fakeWindow();
    stop = startMotion(win);
    win.setVisibility('hidden');
    expect(win.pending()).toBe(0);
    expect(document.documentElement).toHaveClass('page-hidden');
    win.advance(10 * STEP_MS);

    win.setVisibility('visible');
    expect(document.documentElement).not.toHaveClass('page-hidden');
    expect(win.pending()).toBe(1);
    expect(value(document.querySelector('.brand-text'), 'brand-flow')).toBe(expected('brand-flow', 10 * STEP_MS));
  });

  it('never moves while the desktop asks for reduced motion, and starts when it stops asking', () => {
    win = fakeWindow({ reduce: true });
    stop = startMotion(win);
    expect(win.pending()).toBe(0);
    expect(value(document.body, 'float1')).toBe('');

    win.setReduce(false);
    expect(win.pending()).toBe(1);
    expect(value(document.body, 'float1')).toBe(expected('float1', 0));

    win.advance(STEP_MS);
    win.setReduce(true);
    expect(win.pending()).toBe(0);
    expect(value(document.body, 'float2')).toBe('');
  });

  it('leaves everything at rest when stopped', () => {
    win = fakeWindow();
    stop = startMotion(win);
    win.advance(STEP_MS);
    win.setVisibility('hidden');
    stop();
    stop = null;
    expect(win.pending()).toBe(0);
    expect(document.documentElement).not.toHaveClass('page-hidden');
    expect(document.body.getAttribute('style') ?? '').toBe('');
    win.setVisibility('visible');
    expect(win.pending()).toBe(0);
  });
});
