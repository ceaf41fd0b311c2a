import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { readFileSync } from 'node:fs';

// The version has one source, the CMake project version: the build passes it in KIVO_VERSION;
// runs outside the build (tests, a dev server) read it from the project file.
function projectVersion() {
  if (process.env.KIVO_VERSION) return process.env.KIVO_VERSION;
  const cmake = readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8');
  const m = /project\(\s*\S+\s+VERSION\s+([0-9][^\s)]*)/.exec(cmake);
  if (!m) throw new Error('CMakeLists.txt: no project version');
  return m[1];
}

export default defineConfig({
  plugins: [react()],
  define: { __APP_VERSION__: JSON.stringify(projectVersion()) },
  base: '/',
  build: {
    target: 'es2020',
    assetsDir: 'assets',
    // Exactly one script and one stylesheet: the window loads nothing else.
    rolldownOptions: { output: { codeSplitting: false } },
    modulePreload: false,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{js,jsx}'],
    setupFiles: ['./src/test-setup.js'],
    // Node.js 25 and later bring a localStorage of their own, absent unless given a file, which
    // hides jsdom's: the test workers run without it. Older Node.js do not know the option.
    execArgv: Object.getOwnPropertyDescriptor(globalThis, 'localStorage')
      ? ['--no-experimental-webstorage']
      : [],
    css: false,
    // A worker per core: the default keeps one back for the main process, which is idle once
    // the files are transformed, and on a two-core machine that runs the files one at a time.
    maxWorkers: '100%',
    // The page tests share the machine with the C++ suite: whole-page roads can take seconds.
    testTimeout: 30_000,
  },
});
