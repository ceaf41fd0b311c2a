import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach, vi } from 'vitest';

// Generous waits: the suite also runs beside the C++ tests on a loaded machine.
configure({ asyncUtilTimeout: 4000 });

afterEach(() => {
  cleanup();
  localStorage.clear();
  // A test that ends early (a failure, its time limit) must not hand its fake clock to the
  // next: that one's waits run on timers and would never end.
  vi.useRealTimers();
});
