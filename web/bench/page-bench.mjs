// Figures for the built page: node page-bench.mjs DIST_DIR [LOADS]
// Prints the script's and stylesheet's sizes, raw and brotli-compressed as the shell embeds them,
// and the time from navigation start to the page's first render in Chromium (median of LOADS).
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { openBrowser } from '../browser-tests/browser.mjs';
import { serveFolder } from '../browser-tests/server.mjs';
import { installFakeBackend } from '../src/testing/fakeBackend.js';

const [distDir, loadsArg] = process.argv.slice(2);
if (!distDir) {
  console.error('usage: node page-bench.mjs DIST_DIR [LOADS]');
  process.exit(2);
}
const loads = Number(loadsArg) || 15;
const REFERENCE = { js: 231_216, css: 26_453 };

const assets = path.join(distDir, 'assets');
for (const name of (await readdir(assets)).sort()) {
  const kind = path.extname(name).slice(1);
  const bytes = await readFile(path.join(assets, name));
  const brotli = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } });
  const goal = REFERENCE[kind] ? ` (goal <= ${REFERENCE[kind]}: ${bytes.length <= REFERENCE[kind] ? 'met' : 'not met'})` : '';
  console.log(`${name}: ${bytes.length} bytes raw, ${brotli.length} bytes brotli${goal}`);
}

// The first render is the moment #root first holds an element.
const probe = () => {
  new MutationObserver((_, observer) => {
    if (document.getElementById('root')?.firstElementChild) {
      window.__firstRender = performance.now();
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
};

const server = await serveFolder(distDir);
const browser = await openBrowser();
try {
  await browser.context.addInitScript({ content: `(${installFakeBackend})(window);(${probe})();` });
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  const times = [];
  for (let i = 0; i < loads + 1; i += 1) {
    await page.goto(`${server.url}?load=${i}`);
    await page.waitForFunction(() => window.__firstRender !== undefined);
    const t = await page.evaluate(() => window.__firstRender);
    if (i > 0) times.push(t); // the first load warms the browser's caches and compilers
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(
    `first render: median ${median.toFixed(1)} ms, min ${times[0].toFixed(1)} ms, max ${times.at(-1).toFixed(1)} ms over ${times.length} loads`,
  );
} finally {
  await browser.close();
  await server.close();
}
