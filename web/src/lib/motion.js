// The page's endless decorative motion: the two backdrop glows floating, the brand text flowing
// and the start button's gradient shifting. Without GPU compositing (many Linux desktops, virtual
// machines, remote sessions) every frame of a CSS animation is painted by the CPU, and a page
// that never stops animating keeps a core busy. These move in coarse steps instead: one timer
// sets each motion's progress as a custom property of the elements that show it, following the
// animation's own period and easing, so that a step costs one repaint. The web view paints the
// bounding box of what changed at once, so two motions stepping together in parts of the window
// far apart (a glow in one corner, the button in the middle) would repaint most of it: those move
// at moments of their own. Nothing ticks while the page is hidden, and nothing moves when the
// desktop asks for reduced motion.

export const STEP_MS = 2000;

// Cubic Bézier easing as CSS defines it: x(t) is the progress of time, y(t) that of the value.
function cubicBezier(x1, y1, x2, y2) {
  const at = (a, b, t) => 3 * a * t * (1 - t) ** 2 + 3 * b * t * t * (1 - t) + t ** 3;
  return (x) => {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    let lo = 0;
    let hi = 1;
    for (let i = 0; i < 30; i += 1) {
      const mid = (lo + hi) / 2;
      if (at(x1, x2, mid) < x) lo = mid;
      else hi = mid;
    }
    return at(y1, y2, (lo + hi) / 2);
  };
}

export const EASE = cubicBezier(0.25, 0.1, 0.25, 1);
export const EASE_IN_OUT = cubicBezier(0.42, 0, 0.58, 1);

// Each goes from rest (0) to its middle keyframe (1) and back over one period, eased both ways;
// styles.css turns the value into a transform or a background position. A motion moves every
// `everyMs`, `atMs` into each of those intervals. A glow's step repaints a whole corner, so each
// glow moves every other step, the two at moments of their own; the brand text, in the same
// corner as the first glow, moves with it (and alone in between), and the start button between
// them all. The glows are body's ::before and ::after, which take the value from body.
export const MOTIONS = [
  { name: 'float1', selector: 'body', periodMs: 20_000, easing: EASE_IN_OUT, everyMs: 2 * STEP_MS, atMs: 0 },
  { name: 'float2', selector: 'body', periodMs: 25_000, easing: EASE_IN_OUT, everyMs: 2 * STEP_MS, atMs: (5 * STEP_MS) / 4 },
  { name: 'brand-flow', selector: '.brand-text', periodMs: 7_000, easing: EASE_IN_OUT, everyMs: STEP_MS, atMs: 0 },
  { name: 'gradient-shift', selector: '.btn-download:not(:disabled)', periodMs: 6_000, easing: EASE, everyMs: STEP_MS, atMs: STEP_MS / 2 },
];

// The first moment at or after `ms` at which a motion moves.
export function nextMoveAt({ everyMs, atMs }, ms) {
  return atMs + Math.ceil((ms - atMs) / everyMs) * everyMs;
}

// The progress of a motion `ms` after the page started.
export function progressAt({ periodMs, easing }, ms) {
  const phase = (((ms % periodMs) + periodMs) % periodMs) / periodMs;
  return phase < 0.5 ? easing(phase * 2) : 1 - easing(phase * 2 - 1);
}

// Starts the steps; returns a function that stops them and leaves everything at rest.
export function startMotion(win = window) {
  const doc = win.document;
  const root = doc.documentElement;
  const reduced = typeof win.matchMedia === 'function' ? win.matchMedia('(prefers-reduced-motion: reduce)') : null;
  const start = win.performance.now();
  let timer = null;

  const apply = (motion, value) => {
    for (const el of doc.querySelectorAll(motion.selector)) {
      if (value === null) el.style.removeProperty(`--${motion.name}`);
      else el.style.setProperty(`--${motion.name}`, value.toFixed(4));
    }
  };
  // When each motion moves next, in ms since the start; a timer a little early is on time.
  const SLACK_MS = 5;
  const due = new Map();
  const step = () => {
    const ms = win.performance.now() - start;
    for (const m of MOTIONS) {
      if (due.get(m) > ms + SLACK_MS) continue;
      apply(m, progressAt(m, ms));
      due.set(m, nextMoveAt(m, ms + SLACK_MS + 1));
    }
    // On the grid of moments, so that a late timer does not delay every later step.
    timer = win.setTimeout(step, Math.min(...due.values()) - ms);
  };
  const resume = () => {
    const ms = win.performance.now() - start;
    for (const m of MOTIONS) due.set(m, nextMoveAt(m, ms - SLACK_MS));
    step();
  };
  const update = () => {
    const hidden = doc.visibilityState === 'hidden';
    // What still animates in CSS (progress, hints) stops too while nobody can see it.
    root.classList.toggle('page-hidden', hidden);
    const moving = !hidden && !reduced?.matches;
    if (moving && timer === null) resume();
    if (!moving && timer !== null) {
      win.clearTimeout(timer);
      timer = null;
    }
    if (reduced?.matches) for (const m of MOTIONS) apply(m, null);
  };

  doc.addEventListener('visibilitychange', update);
  reduced?.addEventListener?.('change', update);
  update();
  return () => {
    doc.removeEventListener('visibilitychange', update);
    reduced?.removeEventListener?.('change', update);
    if (timer !== null) win.clearTimeout(timer);
    timer = null;
    root.classList.remove('page-hidden');
    for (const m of MOTIONS) apply(m, null);
  };
}
