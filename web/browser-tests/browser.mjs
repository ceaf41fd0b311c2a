// Debian's Chromium through playwright-core, one fresh profile per session.
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Chromium keeps some state beside any profile it is given (its crash reports under the config
// folder, Mesa's shader cache): a home and XDG folders of the session's own keep the user's out
// of it.
async function privateHome(root) {
  const home = path.join(root, 'home');
  const folders = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_STATE_HOME: path.join(home, '.local', 'state'),
  };
  for (const folder of Object.values(folders)) await mkdir(folder, { recursive: true });
  return folders;
}

export async function openBrowser({ width = 760, height = 920 } = {}) {
  const root = await mkdtemp(path.join(os.tmpdir(), 'kivo-chromium-'));
  const profile = path.join(root, 'profile');
  await mkdir(profile);
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    env: { ...process.env, ...(await privateHome(root)) },
    viewport: { width, height },
    locale: 'ko-KR',
  });
  return {
    context,
    async close() {
      await context.close().catch(() => {});
      await rm(root, { recursive: true, force: true });
    },
  };
}
