// The page's lint: JavaScript's recommended rules and React's hook rules, which catch real
// faults (a missing effect dependency, a hook under a condition).
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';

export default [
  { ignores: ['dist/', 'node_modules/', 'test-results/'] },
  js.configs.recommended,
  reactHooks.configs.flat['recommended-latest'],
  {
    files: ['**/*.{js,jsx,mjs}'],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      parserOptions: { ecmaFeatures: { jsx: true } },
      globals: { ...globals.browser },
    },
  },
  {
    files: ['src/**'],
    // Replaced by the build with the project version (the `define` in vite.config.js).
    languageOptions: { globals: { __APP_VERSION__: 'readonly' } },
  },
  {
    files: ['**/*.test.{js,jsx}', 'src/test-setup.js', 'src/testing/**'],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
  {
    files: ['browser-tests/**', 'bench/**', 'vite.config.js', 'eslint.config.js'],
    languageOptions: { globals: { ...globals.node } },
  },
];
