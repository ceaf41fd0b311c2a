import { afterEach, vi } from 'vitest';

// A test that ends early (a failure, its time limit) must not hand its fake clock to the next:
// that one's waits run on timers and would never end.
afterEach(() => {
  vi.useRealTimers();
});

// Files of pure logic say `@vitest-environment node` and skip loading jsdom, which takes seconds
// per file on a busy machine; the page's matchers and clean-up are for the files with a DOM.
if (typeof window !== 'undefined') {
  await import('@testing-library/jest-dom/vitest');
  const { cleanup, configure } = await import('@testing-library/react');
  // Generous waits: the suite also runs beside the C++ tests on a loaded machine.
  configure({ asyncUtilTimeout: 4000 });
  afterEach(() => {
    cleanup();
    localStorage.clear();
  });
}
