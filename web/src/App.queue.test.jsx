import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { linkField, lookUp, renderApp, sampleInfo } from './testing/renderApp.jsx';

const ready = () => screen.findByText('동영상 주소');
// By its text, not its role: a role query weighs every element of the page, and the queue and
// library tests grow the page to dozens of rows.
const start = () => fireEvent.click(screen.getByText(/다운로드 시작|큐에 추가/, { selector: 'button' }));
const item = (title) => screen.getByText(title, { selector: '.qtitle' }).closest('.queue-item');

async function addJob(fake, title, url = `https://youtu.be/${encodeURIComponent(title)}`) {
  await lookUp(fake, url, sampleInfo({ title }));
  start();
  await screen.findByText(title, { selector: '.qtitle' });
}

const progress = (over = {}) => ({
  percent: 42.25,
  speed: '1.2MiB/s',
  eta: '00:10',
  total_size: '10MiB',
  status: 'downloading',
  message: '',
  current_part: 0,
  total_parts: 0,
  ...over,
});

describe('start button', () => {
  it('is disabled until a link, a folder and a video card are there', async () => {
    renderApp((f) => f.answer('plugin:path|resolve_directory', ''));
    await ready();
    expect(screen.getByText('⬇ 다운로드 시작')).toBeDisabled();
  });

  it('adds a job that copies the choices of the moment and clears the link', async () => {
    const { fake } = renderApp((f) => f.hold('download_video'));
    await ready();
    await lookUp(fake, ' https://youtu.be/a ', sampleInfo({ title: 'A' }));
    fireEvent.click(screen.getByText('🎞 GIF 움짤'));
    start();
    await waitFor(() => expect(fake.held('download_video')).toHaveLength(1));
    fireEvent.click(screen.getByText('🎬 MP4 영상'));
    const opts = fake.held('download_video')[0].args.opts;
    expect(opts).toMatchObject({ url: 'https://youtu.be/a', format_id: 'gif', output_dir: '/home/kivo/Downloads', gif_fps: 15, gif_width: 480, duration_seconds: 212 });
    expect(screen.getByPlaceholderText('링크를 복사하거나 끌어다 놓으세요')).toHaveValue('');
    expect(screen.queryByRole('heading', { name: 'A' })).toBeNull();
    expect(within(item('A')).getByText('🎞 GIF')).toBeInTheDocument();
  });

  it('sends rounded and clamped GIF values', async () => {
    const { fake } = renderApp((f) => f.hold('download_video'));
    await ready();
    await lookUp(fake, 'https://youtu.be/g');
    fireEvent.click(screen.getByText('🎞 GIF 움짤'));
    const [fps, width] = screen.getAllByRole('spinbutton');
    fireEvent.change(fps, { target: { value: '60' } });
    fireEvent.change(width, { target: { value: '333.3' } });
    expect(fps).toHaveValue(60);
    start();
    await waitFor(() => expect(fake.held('download_video')).toHaveLength(1));
    expect(fake.held('download_video')[0].args.opts).toMatchObject({ gif_fps: 30, gif_width: 333 });
    fireEvent.change(fps, { target: { value: '' } });
    fireEvent.change(width, { target: { value: '0' } });
    expect(JSON.parse(localStorage.getItem('adv'))).toMatchObject({ gifFps: 15, gifWidth: 480 });
  });

  it('sends a shorts job through generate_shorts only', async () => {
    const { fake } = renderApp((f) => f.hold('generate_shorts'));
    await ready();
    await lookUp(fake, 'https://youtu.be/s');
    fireEvent.click(screen.getByText('✨ 쇼츠 자동'));
    fireEvent.click(screen.getByText('5개'));
    fireEvent.click(screen.getByText('60초'));
    expect(screen.getByText('💾 예상 처리 시간: 약 10분 · 추출+변환 포함')).toBeInTheDocument();
    fireEvent.click(screen.getByText('블러 패딩'));
    expect(screen.getByText('원본 유지 + 위아래 블러 배경 (양옆 안 잘림)')).toBeInTheDocument();
    start();
    await waitFor(() => expect(fake.held('generate_shorts')).toHaveLength(1));
    expect(fake.held('generate_shorts')[0].args.opts).toEqual({
      url: 'https://youtu.be/s',
      output_dir: '/home/kivo/Downloads',
      shorts_count: 5,
      clip_duration: 60,
      crop_mode: 'blur',
      cookies_browser: '',
    });
    expect(fake.callsOf('download_video')).toHaveLength(0);
    expect(screen.getByText('✨ 쇼츠 5개 × 60초')).toBeInTheDocument();
    expect(JSON.parse(localStorage.getItem('shorts'))).toEqual({ count: 5, duration: 60, cropMode: 'blur' });
  });
});

describe('queue runner', () => {
  beforeEach(() => {
    window.confirm = vi.fn(() => true);
  });
  afterEach(() => {
    delete window.confirm;
  });

  it('runs one job at a time, with progress, completion, library entry and notification', async () => {
    const { fake, container } = renderApp((f) => f.hold('download_video'));
    await ready();
    await addJob(fake, '첫 영상');
    await waitFor(() => expect(fake.held('download_video')).toHaveLength(1));
    expect(within(item('첫 영상')).getByText('⬇ 시작 중...')).toBeInTheDocument();
    expect(screen.getByText('⊕ 큐에 추가')).toBeDisabled();
    await lookUp(fake, 'https://youtu.be/2', sampleInfo({ title: '둘째 영상' }));
    expect(screen.getByText('⊕ 큐에 추가')).toBeInTheDocument();
    start();
    await screen.findByText('둘째 영상', { selector: '.qtitle' });
    expect(within(item('둘째 영상')).getByText('⏸ 대기 중')).toBeInTheDocument();
    expect(fake.held('download_video')).toHaveLength(1);

    await waitFor(() => expect(fake.listening('download-progress')).toBe(true));
    act(() => fake.emit('download-progress', progress()));
    expect(within(item('첫 영상')).getByText('⬇ 42.3% · 1.2MiB/s')).toBeInTheDocument();
    act(() => fake.emit('download-progress', progress({ percent: 250, speed: '', current_part: 1, total_parts: 3 })));
    expect(within(item('첫 영상')).getByText('📑 파트 1/3')).toBeInTheDocument();
    expect(within(item('첫 영상')).getByText('⬇ 100.0% · ...')).toBeInTheDocument();
    const bar = container.querySelector('.qbar-fill');
    expect(bar.style.width).toBe('100%');
    act(() => fake.emit('download-progress', progress({ percent: 5, current_part: 2, total_parts: 3 })));
    expect(container.querySelector('.qbar-fill')).not.toBe(bar);
    act(() => fake.emit('download-progress', progress({ status: 'merging', message: '병합 중...', total_parts: 1 })));
    expect(within(item('첫 영상')).getByText('🔄 병합 중...')).toBeInTheDocument();
    expect(within(item('첫 영상')).queryByText(/파트/)).toBeNull();
    expect(within(item('둘째 영상')).getByText('⏸ 대기 중')).toBeInTheDocument();

    await act(async () => fake.held('download_video')[0].resolve('ok'));
    expect(within(item('첫 영상')).getByText('✓ 완료')).toBeInTheDocument();
    expect(within(item('첫 영상')).queryByText(/🔄/)).toBeNull();
    await waitFor(() => expect(fake.held('download_video')).toHaveLength(2));
    expect(fake.held('download_video')[1].args.opts.url).toBe('https://youtu.be/2');
    expect(fake.callsOf('plugin:notification|notify')).toEqual([{ options: { title: '다운로드 완료', body: '첫 영상' } }]);
    expect(JSON.parse(localStorage.getItem('library'))).toMatchObject([{ title: '첫 영상', formatLabel: '🎬 MP4 1080p' }]);
    expect(screen.getByText('✓ 1개 완료')).toBeInTheDocument();
    expect(screen.getByText('🗂 라이브러리')).toBeInTheDocument();

    fake.fail('open_folder', '열기 실패');
    fireEvent.click(within(item('첫 영상')).getByTitle('폴더 열기'));
    expect(await screen.findByText('⚠ 열기 실패')).toBeInTheDocument();
  });

  it('starts the next job after a failure, retries in queue order and removes jobs', async () => {
    const { fake } = renderApp((f) => f.hold('download_video'));
    await ready();
    await addJob(fake, 'A');
    await addJob(fake, 'B');
    await addJob(fake, 'C');
    await waitFor(() => expect(fake.held('download_video')).toHaveLength(1));
    await act(async () => fake.held('download_video')[0].reject('ERROR: HTTP Error 403'));
    expect(within(item('A')).getByText('⚠ 실패')).toBeInTheDocument();
    expect(within(item('A')).getByText('ERROR: HTTP Error 403')).toBeInTheDocument();
    expect(screen.queryByText('⚠ ERROR: HTTP Error 403')).toBeNull();
    await waitFor(() => expect(fake.held('download_video')).toHaveLength(2));

    fireEvent.click(within(item('A')).getByTitle('재시도'));
    expect(within(item('A')).getByText('⏸ 대기 중')).toBeInTheDocument();
    expect(within(item('A')).queryByText('ERROR: HTTP Error 403')).toBeNull();
    fireEvent.click(within(item('C')).getByTitle('제거'));
    expect(within(item('B')).queryByTitle('제거')).toBeNull();
    await act(async () => fake.held('download_video')[1].resolve('ok'));
    await waitFor(() => expect(fake.held('download_video')).toHaveLength(3));
    const urls = fake.held('download_video').map((c) => c.args.opts.url);
    expect(urls).toEqual(['https://youtu.be/A', 'https://youtu.be/B', 'https://youtu.be/A']);
    await act(async () => fake.held('download_video')[2].resolve('ok'));
    fireEvent.click(screen.getByText('완료 항목 비우기'));
    expect(screen.queryByText('다운로드 큐')).toBeNull();
  });

  it('marks a confirmed cancel as cancelled, and a declined one does nothing', async () => {
    const { fake } = renderApp((f) => f.hold('download_video'));
    await ready();
    await addJob(fake, 'A');
    await waitFor(() => expect(fake.held('download_video')).toHaveLength(1));
    window.confirm = vi.fn(() => false);
    fireEvent.click(within(item('A')).getByTitle('다운로드 취소'));
    expect(window.confirm).toHaveBeenCalledWith('진행 중인 다운로드를 취소하시겠습니까?\n받던 임시 파일은 자동 정리됩니다.');
    expect(fake.callsOf('cancel_download')).toHaveLength(0);
    window.confirm = vi.fn(() => true);
    fireEvent.click(within(item('A')).getByTitle('다운로드 취소'));
    await waitFor(() => expect(fake.callsOf('cancel_download')).toHaveLength(1));
    expect(within(item('A')).getByTitle('다운로드 취소')).toBeInTheDocument();
    await act(async () => fake.held('download_video')[0].reject('ERROR: interrupted'));
    expect(within(item('A')).getByText('사용자가 취소함')).toBeInTheDocument();

    fireEvent.click(within(item('A')).getByTitle('재시도'));
    await waitFor(() => expect(fake.held('download_video')).toHaveLength(2));
    await act(async () => fake.held('download_video')[1].reject('ERROR: real failure'));
    expect(within(item('A')).getByText('ERROR: real failure')).toBeInTheDocument();
  });

  // How the cancel answers, and whether the job's failure arrives before that answer.
  it.each([
    ['stops the job', 'resolve', true, 'after', '사용자가 취소함', null],
    ['stops the job, answered late', 'resolve', true, 'before', '사용자가 취소함', null],
    ['finds nothing to stop', 'resolve', false, 'after', 'ERROR: ffmpeg exited with 1', null],
    ['finds nothing to stop, answered late', 'resolve', false, 'before', 'ERROR: ffmpeg exited with 1', null],
    ['fails', 'reject', '취소 실패: 권한 없음', 'after', 'ERROR: ffmpeg exited with 1', '⚠ 취소 실패: 권한 없음'],
    ['fails, answered late', 'reject', '취소 실패: 권한 없음', 'before', 'ERROR: ffmpeg exited with 1', '⚠ 취소 실패: 권한 없음'],
  ])('a job whose confirmed cancel %s shows its failure as it was', async (_name, how, answer, failure, shown, errorLine) => {
    const { fake } = renderApp((f) => {
      f.hold('download_video');
      f.hold('cancel_download');
    });
    await ready();
    await addJob(fake, 'A');
    await waitFor(() => expect(fake.held('download_video')).toHaveLength(1));
    window.confirm = vi.fn(() => true);
    fireEvent.click(within(item('A')).getByTitle('다운로드 취소'));
    await waitFor(() => expect(fake.held('cancel_download')).toHaveLength(1));
    const fail = () => fake.held('download_video')[0].reject('ERROR: ffmpeg exited with 1');
    const cancelAnswers = () => fake.held('cancel_download')[0][how](answer);
    await act(async () => (failure === 'before' ? fail() : cancelAnswers()));
    expect(within(item('A')).getByTitle('다운로드 취소')).toBeInTheDocument();
    await act(async () => (failure === 'before' ? cancelAnswers() : fail()));
    expect(await within(item('A')).findByText(shown)).toBeInTheDocument();
    if (errorLine) expect(screen.getByText(errorLine)).toBeInTheDocument();
    else expect(screen.queryByText(/^⚠ /, { selector: '.error' })).toBeNull();

    // The mark never outlives its job's run: a retried job's failure is its own.
    fireEvent.click(within(item('A')).getByTitle('재시도'));
    await waitFor(() => expect(fake.held('download_video')).toHaveLength(2));
    await act(async () => fake.held('download_video')[1].reject('ERROR: real failure'));
    expect(within(item('A')).getByText('ERROR: real failure')).toBeInTheDocument();
  });

  it('completes a cancelled job whose command succeeds anyway, and shows a cancel error', async () => {
    const { fake } = renderApp((f) => {
      f.hold('download_video');
      f.fail('cancel_download', '취소 실패: 권한 없음');
    });
    await ready();
    await addJob(fake, 'A');
    await waitFor(() => expect(fake.held('download_video')).toHaveLength(1));
    fireEvent.click(within(item('A')).getByTitle('다운로드 취소'));
    expect(await screen.findByText('⚠ 취소 실패: 권한 없음')).toBeInTheDocument();
    await act(async () => fake.held('download_video')[0].resolve('ok'));
    expect(within(item('A')).getByText('✓ 완료')).toBeInTheDocument();
  });

  it('completes a job of a video answer whose texts are not texts, and lists it', async () => {
    localStorage.setItem('libOpen', '1');
    const { fake, container } = renderApp((f) => {
      f.answer('get_video_info', sampleInfo({ title: { text: '제목' }, thumbnail: 7, uploader: ['x'] }));
      f.answer('download_video', 'ok');
    });
    await ready();
    fireEvent.change(linkField(), { target: { value: 'https://youtu.be/odd' } });
    await waitFor(() => expect(screen.getByText('⬇ 다운로드 시작')).toBeEnabled(), { timeout: 4000 });
    start();
    expect(await screen.findByText('✓ 완료')).toBeInTheDocument();
    await waitFor(() => expect(container.querySelectorAll('.library-card .queue-item')).toHaveLength(1));
    expect(JSON.parse(localStorage.getItem('library'))[0]).toMatchObject({ title: '', thumbnail: '' });
    expect(fake.callsOf('plugin:notification|notify')).toEqual([{ options: { title: '다운로드 완료', body: '' } }]);
  });

  it('keeps a finished job finished when storage and the notification fail', async () => {
    const { fake } = renderApp((f) => {
      f.hold('download_video');
      f.fail('plugin:notification|notify', 'no notifications');
    });
    await ready();
    await addJob(fake, 'A');
    await waitFor(() => expect(fake.held('download_video')).toHaveLength(1));
    const spy = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    await act(async () => fake.held('download_video')[0].resolve('ok'));
    spy.mockRestore();
    expect(within(item('A')).getByText('✓ 완료')).toBeInTheDocument();
    expect(screen.getByText('🗂 라이브러리')).toBeInTheDocument();
    await waitFor(() => expect(fake.callsOf('plugin:notification|notify')).toHaveLength(1));
  });
});

describe('library', () => {
  beforeEach(() => {
    window.confirm = vi.fn(() => true);
  });
  afterEach(() => {
    delete window.confirm;
  });

  it('keeps the last thirty completions across a reload', async () => {
    // Twenty-eight completions from an earlier run, then three through the page: the list grows
    // to thirty, then drops its oldest. Only the completions at the limit take the whole road
    // (lookup, start, download); thirty-one of them took half a minute on a loaded machine.
    const earlier = (i) => ({
      id: `old-${i}`,
      title: `영상 ${i}`,
      thumbnail: '',
      formatLabel: '🎵 MP3',
      outputDir: '/o',
      completedAt: Date.now() - (100 - i) * 60_000,
    });
    const newestFirst = Array.from({ length: 28 }, (_, k) => earlier(28 - k));
    localStorage.setItem('library', JSON.stringify(newestFirst));
    vi.useFakeTimers();
    try {
      const { fake, unmount } = renderApp((f) => f.answer('download_video', 'ok'));
      const settle = () => act(() => vi.advanceTimersByTimeAsync(600));
      await settle();
      for (let i = 29; i <= 31; i += 1) {
        fake.answer('get_video_info', sampleInfo({ title: `영상 ${i}` }));
        fireEvent.change(linkField(), { target: { value: `https://youtu.be/v${i}` } });
        await settle();
        start();
        await settle();
        expect(JSON.parse(localStorage.getItem('library'))).toHaveLength(Math.min(i, 30));
      }
      unmount();
      renderApp();
      await settle();
      fireEvent.click(screen.getByText('🗂 라이브러리'));
      const card = screen.getByText('🗂 라이브러리').closest('.card');
      expect(within(card).getByText('30')).toBeInTheDocument();
      const titles = [...card.querySelectorAll('.qtitle')].map((e) => e.textContent);
      expect(titles).toEqual(Array.from({ length: 30 }, (_, k) => `영상 ${31 - k}`));
      expect(localStorage.getItem('libOpen')).toBe('1');
    } finally {
      vi.useRealTimers();
    }
  });

  it('removes one entry, and clears all only when confirmed', async () => {
    const now = Date.now();
    const entry = (id, title) => ({ id, title, thumbnail: '', formatLabel: '🎵 MP3', outputDir: `/o/${id}`, completedAt: now });
    localStorage.setItem('library', JSON.stringify([entry('a', '하나'), entry('b', '둘'), entry('c', '셋')]));
    localStorage.setItem('libOpen', '1');
    const { fake } = renderApp();
    await screen.findByText('🗂 라이브러리');
    const row = (t) => screen.getByText(t).closest('.queue-item');
    fireEvent.click(within(row('하나')).getByTitle('폴더 열기'));
    await waitFor(() => expect(fake.callsOf('open_folder')).toEqual([{ path: '/o/a' }]));
    fireEvent.click(within(row('둘')).getByTitle('기록에서 제거'));
    expect(JSON.parse(localStorage.getItem('library')).map((e) => e.title)).toEqual(['하나', '셋']);
    window.confirm = vi.fn(() => false);
    fireEvent.click(screen.getByText('라이브러리 전체 비우기'));
    expect(window.confirm).toHaveBeenCalledWith('라이브러리를 비우시겠습니까?');
    expect(screen.getByText('하나')).toBeInTheDocument();
    window.confirm = vi.fn(() => true);
    fireEvent.click(screen.getByText('라이브러리 전체 비우기'));
    expect(screen.queryByText('🗂 라이브러리')).toBeNull();
    expect(localStorage.getItem('library')).toBeNull();
  });
});
