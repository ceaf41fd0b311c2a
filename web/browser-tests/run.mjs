// Browser tests of the built page: node run.mjs DIST_DIR RESULTS_JSON
// Serves the folder on loopback, drives Debian's Chromium with the fake back end installed
// before the page's script runs, walks whole roads through the page, saves a screenshot of every
// screen beside the results file and writes {"passed":N,"failed":M} there.
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { installFakeBackend } from '../src/testing/fakeBackend.js';
import { openBrowser } from './browser.mjs';
import { scenarios } from './scenarios.mjs';
import { serveFolder } from './server.mjs';

const [distDir, resultsFile] = process.argv.slice(2);
if (!distDir || !resultsFile) {
  console.error('usage: node run.mjs DIST_DIR RESULTS_JSON');
  process.exit(2);
}

const shotsDir = path.join(path.dirname(path.resolve(resultsFile)), 'screenshots');
await mkdir(shotsDir, { recursive: true });

const server = await serveFolder(distDir);
let passed = 0;
let failed = 0;

for (const scenario of scenarios) {
  let browser = null;
  const errors = [];
  try {
    browser = await openBrowser();
    const { context } = browser;
    const data = JSON.stringify(scenario.data ?? null);
    await context.addInitScript({
      content: `(${installFakeBackend})(window);(${scenario.setup ?? (() => {})})(window.__kivoFake, ${data});`,
    });
    const page = context.pages()[0] ?? (await context.newPage());
    page.setDefaultTimeout(15_000);
    page.on('pageerror', (e) => errors.push(String(e?.message ?? e)));
    await page.goto(server.url);
    // The window's own view from the top, and the whole page below it.
    const shot = async (name) => {
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.screenshot({ path: path.join(shotsDir, `${name}.png`) });
      await page.screenshot({ path: path.join(shotsDir, `${name}-full.png`), fullPage: true });
    };
    await scenario.run(page, { shot, url: server.url });
    if (errors.length) throw new Error(`page errors: ${errors.join('; ')}`);
    passed += 1;
    console.log(`PASS ${scenario.name}`);
  } catch (e) {
    failed += 1;
    console.log(`FAIL ${scenario.name}: ${e?.stack ?? e}`);
  } finally {
    await browser?.close();
  }
}

await server.close();
await writeFile(resultsFile, `${JSON.stringify({ passed, failed })}\n`);
console.log(`browser tests: ${passed} passed, ${failed} failed (screenshots in ${shotsDir})`);
process.exit(failed > 0 ? 1 : 0);
