import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { APP_VERSION } from './lib/settings.js';
import { LONG, renderApp } from './testing/renderApp.jsx';

const firstIndex = (list, name) => list.indexOf(name);

describe('start-up', () => {
  it('shows the checking screen, then the main screen, with first-start storage written', async () => {
    const { fake } = renderApp((f) => f.hold('check_binaries_ready'));
    expect(screen.getByText('확인 중...')).toBeInTheDocument();
    expect(localStorage.getItem('shorts')).toBe('{"count":3,"duration":30,"cropMode":"center"}');
    expect(JSON.parse(localStorage.getItem('adv'))).toMatchObject({ gifFps: 15, gifWidth: 480 });
    expect(localStorage.getItem('advOpen')).toBe('0');
    expect(localStorage.getItem('libOpen')).toBe('0');
    await waitFor(() => expect(localStorage.getItem('outputDir')).toBe('/home/kivo/Downloads'));

    act(() => fake.held('check_binaries_ready')[0].resolve(true));
    expect(await screen.findByDisplayValue('/home/kivo/Downloads')).toBeInTheDocument();
    expect(screen.getByRole('heading', { level: 1, name: 'Kivo 유튜브 다운로더' })).toBeInTheDocument();
    expect(APP_VERSION).toMatch(/^\d+\.\d+\.\d+/);
    expect(screen.getByTitle(`v${APP_VERSION}`)).toHaveTextContent(`v${APP_VERSION}`);
    expect(fake.callsOf('check_binaries_ready')).toHaveLength(1);
  });

  it('issues its start-up calls in order, and the ready-time ones after the check', async () => {
    const { fake } = renderApp();
    await waitFor(() => expect(fake.callsOf('fetch_announcement')).toHaveLength(1));
    const cmds = fake.commands();
    const listens = fake.callsOf('plugin:event|listen').map((a) => a.event);
    expect([...new Set(listens)]).toEqual(['setup-progress', 'update-progress', 'download-progress']);
    const order = [
      'check_binaries_ready',
      'plugin:clipboard-manager|read_text',
      'plugin:path|resolve_directory',
      'plugin:notification|is_permission_granted',
      'check_app_update',
      'check_yt_dlp_update',
      'fetch_announcement',
    ].map((c) => firstIndex(cmds, c));
    expect(order.every((v, i) => v >= 0 && (i === 0 || v > order[i - 1]))).toBe(true);
    expect(fake.callsOf('check_app_update')).toHaveLength(1);
    expect(fake.callsOf('check_yt_dlp_update')).toHaveLength(1);
    expect(fake.callsOf('plugin:notification|request_permission')).toHaveLength(0);
  });

  it('asks for notification permission when it is not granted', async () => {
    const { fake } = renderApp((f) => f.answer('plugin:notification|is_permission_granted', false));
    await waitFor(() => expect(fake.callsOf('plugin:notification|request_permission')).toHaveLength(1));
  });

  it('keeps a stored folder and does not ask for the Download folder', async () => {
    localStorage.setItem('outputDir', '/media/videos');
    const { fake } = renderApp();
    expect(await screen.findByDisplayValue('/media/videos')).toBeInTheDocument();
    expect(fake.callsOf('plugin:path|resolve_directory')).toHaveLength(0);
  });

  it('lets a folder picked before the Download folder answers stand', async () => {
    const { fake } = renderApp((f) => {
      f.hold('plugin:path|resolve_directory');
      f.answer('plugin:dialog|open', '/picked');
    });
    fireEvent.click(await screen.findByText('📁 저장위치'));
    expect(await screen.findByDisplayValue('/picked')).toBeInTheDocument();
    expect(fake.callsOf('plugin:dialog|open')[0]).toEqual({ options: { directory: true, multiple: false } });
    await act(async () => fake.held('plugin:path|resolve_directory')[0].resolve('/home/kivo/Downloads'));
    expect(screen.getByDisplayValue('/picked')).toBeInTheDocument();
    expect(localStorage.getItem('outputDir')).toBe('/picked');
  });

  it('opens the dialog at the current folder and keeps it when cancelled', async () => {
    localStorage.setItem('outputDir', '/media/videos');
    const { fake } = renderApp();
    fireEvent.click(await screen.findByText('📁 저장위치'));
    await waitFor(() => expect(fake.callsOf('plugin:dialog|open')).toHaveLength(1));
    expect(fake.callsOf('plugin:dialog|open')[0].options.defaultPath).toBe('/media/videos');
    expect(screen.getByDisplayValue('/media/videos')).toBeInTheDocument();
    fake.fail('open_folder', '폴더를 열 수 없습니다: x');
    fireEvent.click(screen.getByTitle('다운로드 폴더 열기'));
    expect(await screen.findByText('⚠ 폴더를 열 수 없습니다: x')).toBeInTheDocument();
    expect(fake.callsOf('open_folder')).toEqual([{ path: '/media/videos' }]);
  });

  it('opens the publisher site through open_url and ignores its error', async () => {
    const { fake } = renderApp((f) => f.fail('open_url', 'x'));
    const link = await screen.findByText('Dorvane');
    const event = fireEvent.click(link);
    expect(event).toBe(false);
    await waitFor(() => expect(fake.callsOf('open_url')).toEqual([{ url: 'https://dorvane.com' }]));
    expect(screen.queryByText(/⚠/)).toBeNull();
  });
});

describe('stored settings', () => {
  it('merges a stored adv over the defaults and opens cards only for "1"', async () => {
    localStorage.setItem('adv', JSON.stringify({ gifFps: 24, sponsorblock: true, rateLimit: 7 }));
    localStorage.setItem('advOpen', 'true');
    renderApp();
    await screen.findByText('⚙ 고급 설정');
    const adv = JSON.parse(localStorage.getItem('adv'));
    expect(adv).toMatchObject({ gifFps: 24, gifWidth: 480, sponsorblock: true, rateLimit: '' });
    expect(screen.queryByText('SponsorBlock')).toBeNull();
    expect(localStorage.getItem('advOpen')).toBe('0');
    expect(screen.getByText('1개 활성')).toBeInTheDocument();
  });

  it.each([
    ['an object', '{"id":"x"}'],
    ['a number', '5'],
    ['not JSON', '[{'],
    ['wrongly shaped entries', '[{"id":1},null,"x"]'],
  ])('starts with an empty library when it holds %s', async (_, stored) => {
    localStorage.setItem('library', stored);
    renderApp();
    await screen.findByText('⚙ 고급 설정');
    expect(screen.queryByText('🗂 라이브러리')).toBeNull();
    expect(localStorage.getItem('library')).toBe(stored);
  });

  it('shows valid stored entries and drops the others', async () => {
    const good = { id: 'a', title: '저장된 영상', thumbnail: '', formatLabel: '🎵 MP3', outputDir: '/o', completedAt: Date.now() };
    localStorage.setItem('library', JSON.stringify([good, { id: 'b' }]));
    localStorage.setItem('libOpen', '1');
    renderApp();
    const card = (await screen.findByText('🗂 라이브러리')).closest('.card');
    expect(within(card).getByText('1')).toBeInTheDocument();
    expect(within(card).getByText('저장된 영상')).toBeInTheDocument();
    expect(within(card).getByText('방금')).toBeInTheDocument();
  });
});

describe('first-run screen', () => {
  const progress = (step, percent, message) => ({ step, percent, downloaded_mb: 0, total_mb: 0, message });

  it('shows when the check fails, and setup leads to the main screen', async () => {
    const { fake, container } = renderApp((f) => {
      f.fail('check_binaries_ready', 'x');
      f.hold('setup_binaries');
    });
    expect(await screen.findByText('🎬 처음 실행이네요')).toBeInTheDocument();
    expect(screen.getByText('~/.local/share/com.dorvane.clipferry/binaries')).toBeInTheDocument();
    expect(screen.getByText('다운로드 시간 약 5~20초 걸립니다')).toBeInTheDocument();
    expect(screen.getByText('275MB').closest('p').textContent).toBe(
      '유튜브 다운로드에 필요한 도구를 한 번만 받으면 됩니다. 약 275MB.',
    );
    const lines = [...document.querySelectorAll('.setup-item')].map((item) => [
      item.querySelector('.setup-bullet').textContent,
      item.querySelector('b').textContent,
      item.textContent,
    ]);
    expect(lines).toEqual([
      ['📦', '다운로드 엔진', '📦다운로드 엔진 · 동영상 추출 모듈 · 18 MB · SHA-256 검증'],
      ['🎞', 'ffmpeg + ffprobe', '🎞ffmpeg + ffprobe · 영상 처리 · 210 MB'],
      ['🧩', 'JavaScript 런타임', '🧩JavaScript 런타임 · 유튜브 재생 정보 해석 · 45 MB · SHA-256 검증'],
    ]);
    expect(screen.queryByText('Dorvane')).toBeNull();
    await waitFor(() => expect(fake.callsOf('check_app_update')).toHaveLength(1));
    expect(fake.callsOf('check_yt_dlp_update')).toHaveLength(0);
    expect(fake.callsOf('fetch_announcement')).toHaveLength(0);

    fireEvent.click(screen.getByText('⬇ 다운로드 시작'));
    expect(screen.getByText('0.0%')).toBeInTheDocument();
    expect(screen.getByText('준비 중...')).toBeInTheDocument();
    expect(screen.queryByText('⬇ 다운로드 시작')).toBeNull();
    await waitFor(() => expect(fake.listening('setup-progress')).toBe(true));

    act(() => fake.emit('setup-progress', progress('yt-dlp', 80, '다운로드 엔진 14.4 / 18.0 MB')));
    expect(screen.getByText('80.0%')).toBeInTheDocument();
    const fillBefore = container.querySelector('.progress-fill');
    expect(fillBefore.style.width).toBe('80%');
    act(() => fake.emit('setup-progress', progress('ffmpeg', 150, 'ffmpeg')));
    const fillAfter = container.querySelector('.progress-fill');
    expect(fillAfter).not.toBe(fillBefore);
    expect(fillAfter.style.width).toBe('100%');
    act(() => fake.emit('setup-progress', progress('deno', 30, 'JavaScript 런타임 · 13.5MB / 45.0MB')));
    const fillRuntime = container.querySelector('.progress-fill');
    expect(fillRuntime).not.toBe(fillAfter);
    expect(fillRuntime.style.width).toBe('30%');
    expect(screen.getByText('JavaScript 런타임 · 13.5MB / 45.0MB')).toBeInTheDocument();

    await act(async () => fake.held('setup_binaries')[0].resolve('ok'));
    expect(await screen.findByText('동영상 주소')).toBeInTheDocument();
    await waitFor(() => expect(fake.callsOf('fetch_announcement')).toHaveLength(1));
    expect(fake.callsOf('check_yt_dlp_update')).toHaveLength(1);
  });

  it('shows a failure with a retry button, and a second failure replaces it', async () => {
    let n = 0;
    renderApp((f) => {
      f.answer('check_binaries_ready', false);
      f.handle('setup_binaries', () => {
        n += 1;
        throw `설치 실패 ${n}`;
      });
    });
    fireEvent.click(await screen.findByText('⬇ 다운로드 시작'));
    expect(await screen.findByText('⚠ 설치 실패 1')).toBeInTheDocument();
    expect(screen.queryByText('0.0%')).toBeNull();
    fireEvent.click(screen.getByText('↻ 다시 시도'));
    expect(await screen.findByText('⚠ 설치 실패 2')).toBeInTheDocument();
    expect(screen.queryByText('⚠ 설치 실패 1')).toBeNull();
  });

  it('stops a drop from navigating away while on this screen', async () => {
    renderApp((f) => f.answer('check_binaries_ready', false));
    await screen.findByText('🎬 처음 실행이네요');
    const over = fireEvent.dragOver(document.body);
    const drop = fireEvent.drop(document.body, {
      dataTransfer: { getData: () => 'https://youtu.be/x' },
    });
    expect(over).toBe(false);
    expect(drop).toBe(false);
    expect(document.querySelector('.drop-overlay')).toBeNull();
  });

  it('shows the application update banner on this screen too', async () => {
    renderApp((f) => {
      f.answer('check_binaries_ready', false);
      f.answer('check_app_update', { current_version: '1.0.2', latest_version: '1.1.0', update_available: true, release_notes_url: '' });
      f.answer('check_yt_dlp_update', { current_version: 'a', latest_version: 'b', update_available: true });
    });
    expect(await screen.findByText('앱 새 버전 업데이트 가능', {}, LONG)).toBeInTheDocument();
    expect(screen.queryByText(/엔진 업데이트는/)).toBeNull();
    expect(screen.getByText('업데이트')).not.toBeDisabled();
  });

  it('leaves its errors behind when setup leads to the main screen', async () => {
    const { fake } = renderApp((f) => {
      f.answer('check_binaries_ready', false);
      f.answer('check_app_update', { current_version: '1.0.2', latest_version: '1.1.0', update_available: true, release_notes_url: '' });
      f.fail('install_app_update', '업데이트 실패');
      f.answer('setup_binaries', 'ok');
    });
    fireEvent.click(await screen.findByText('업데이트', {}, LONG));
    await waitFor(() => expect(fake.callsOf('install_app_update')).toHaveLength(1));
    await waitFor(() => expect(screen.getByText('업데이트')).not.toBeDisabled());
    fireEvent.click(screen.getByText('⬇ 다운로드 시작'));
    expect(await screen.findByText('동영상 주소')).toBeInTheDocument();
    expect(screen.queryByText('⚠ 업데이트 실패')).toBeNull();
  });
});
