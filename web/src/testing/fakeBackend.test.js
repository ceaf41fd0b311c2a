import { beforeEach, describe, expect, it } from 'vitest';
import { invoke, listen } from '../bridge.js';
import { installFakeBackend } from './fakeBackend.js';

describe('fake back end', () => {
  let fake;
  beforeEach(() => {
    fake = installFakeBackend(window);
  });

  it('answers through the bridge, with defaults and scripted handlers', async () => {
    await expect(invoke('check_binaries_ready')).resolves.toBe(true);
    await expect(invoke('update_yt_dlp')).rejects.toBe('아직 지원하지 않는 명령입니다: update_yt_dlp');
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
    fake.handle('get_video_info', ({ url }) => ({ title: url }));
    await expect(invoke('get_video_info', { url: 'u' })).resolves.toEqual({ title: 'u' });
    fake.fail('open_folder', '폴더 열기 실패');
    await expect(invoke('open_folder', { path: '/x' })).rejects.toBe('폴더 열기 실패');
    expect(fake.callsOf('open_folder')).toEqual([{ path: '/x' }]);
  });

  it('holds calls until the test settles them', async () => {
    fake.hold('download_video');
    const first = invoke('download_video', { opts: { url: 'a' } });
    const second = invoke('download_video', { opts: { url: 'b' } });
    expect(fake.held('download_video').map((c) => c.args.opts.url)).toEqual(['a', 'b']);
    fake.held('download_video')[1].reject('fail b');
    fake.held('download_video')[0].resolve('ok');
    await expect(first).resolves.toBe('ok');
    await expect(second).rejects.toBe('fail b');
  });

  it('delivers events to listeners until they stop', async () => {
    const seen = [];
    const stop = await listen('download-progress', (e) => seen.push(e.payload));
    expect(fake.listening('download-progress')).toBe(true);
    fake.emit('download-progress', { percent: 5 });
    stop();
    stop();
    fake.emit('download-progress', { percent: 6 });
    expect(seen).toEqual([{ percent: 5 }]);
  });
});
