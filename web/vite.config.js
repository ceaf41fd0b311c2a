import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    target: 'es2020',
    assetsDir: 'assets',
    // Exactly one script and one stylesheet: the window loads nothing else.
    rollupOptions: { output: { inlineDynamicImports: true } },
    modulePreload: false,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{js,jsx}', '../tests/web/**/*.test.{js,jsx}'],
    setupFiles: ['./src/test-setup.js'],
    css: false,
    // The page tests share the machine with the C++ suite: whole-page roads can take seconds.
    testTimeout: 30_000,
  },
});
