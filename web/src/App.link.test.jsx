import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LONG, linkField, lookUp, renderApp, sampleInfo } from './testing/renderApp.jsx';

const waitReady = () => screen.findByText('동영상 주소');

describe('link lookup', () => {
  afterEach(() => vi.useRealTimers());

  it('looks up the trimmed text once, 500 ms after the last change', async () => {
    vi.useFakeTimers();
    const { fake } = renderApp((f) => f.answer('get_video_info', sampleInfo()));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    await act(async () => {
      fireEvent.change(linkField(), { target: { value: ' https://youtu.be/' } });
      await vi.advanceTimersByTimeAsync(300);
      fireEvent.change(linkField(), { target: { value: ' https://youtu.be/x ' } });
      await vi.advanceTimersByTimeAsync(499);
    });
    expect(fake.callsOf('get_video_info')).toHaveLength(0);
    expect(screen.getByText('정보 불러오는 중...')).toBeInTheDocument();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(fake.callsOf('get_video_info')).toEqual([{ url: 'https://youtu.be/x' }]);
    expect(linkField()).toHaveValue(' https://youtu.be/x ');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(screen.getByRole('heading', { name: '테스트 영상' })).toBeInTheDocument();
    expect(screen.queryByText('정보 불러오는 중...')).toBeNull();
  });

  it('shows the video card with its texts and tags', async () => {
    const { fake } = renderApp();
    await waitReady();
    await lookUp(fake, 'https://youtu.be/x', sampleInfo({ is_live: true, chapter_count: 4, uploader: '' }));
    for (const text of ['👤 -', '⏱ 3:32', '👁 1.5만회', '🔴 LIVE', '📑 챕터 4개', '🎬 최대 FHD (1080p60) H.264', '🎵 최대 130 kbps Opus']) {
      expect(screen.getByText(text)).toBeInTheDocument();
    }
  });

  it('clears the card for a text that is no web address, and never looks it up', async () => {
    const { fake } = renderApp();
    await waitReady();
    await lookUp(fake, 'https://youtu.be/x');
    fireEvent.change(linkField(), { target: { value: 'youtu.be/x' } });
    expect(screen.queryByRole('heading', { name: '테스트 영상' })).toBeNull();
    await new Promise((r) => setTimeout(r, 700));
    expect(fake.callsOf('get_video_info')).toHaveLength(1);
  });

  it('sends a SOOP link under its Korean domain', async () => {
    const { fake } = renderApp();
    await waitReady();
    await lookUp(fake, 'https://vod.sooplive.com/player/123');
    expect(fake.callsOf('get_video_info')).toEqual([{ url: 'https://vod.sooplive.co.kr/player/123' }]);
  });

  it('shows a failed lookup on the error line without a card', async () => {
    const { fake } = renderApp();
    await waitReady();
    await lookUp(fake, 'https://youtu.be/x');
    fake.fail('get_video_info', '영상 정보를 가져올 수 없습니다: 404');
    fireEvent.change(linkField(), { target: { value: 'https://youtu.be/y' } });
    expect(await screen.findByText('⚠ 영상 정보를 가져올 수 없습니다: 404', {}, LONG)).toBeInTheDocument();
    expect(screen.queryByRole('heading', { name: '테스트 영상' })).toBeNull();
  });

  it('applies only the answer to the latest lookup', async () => {
    const { fake } = renderApp((f) => f.hold('get_video_info'));
    await waitReady();
    fireEvent.change(linkField(), { target: { value: 'https://youtu.be/old' } });
    await waitFor(() => expect(fake.held('get_video_info')).toHaveLength(1), LONG);
    fireEvent.change(linkField(), { target: { value: 'https://youtu.be/new' } });
    await waitFor(() => expect(fake.held('get_video_info')).toHaveLength(2), LONG);
    const [older, newer] = fake.held('get_video_info');
    await act(async () => older.resolve(sampleInfo({ title: '옛 영상' })));
    expect(screen.queryByRole('heading', { name: '옛 영상' })).toBeNull();
    expect(screen.getByText('정보 불러오는 중...')).toBeInTheDocument();
    expect(screen.getByText('⬇ 다운로드 시작')).toBeDisabled();
    await act(async () => newer.resolve(sampleInfo({ title: '새 영상' })));
    expect(screen.getByRole('heading', { name: '새 영상' })).toBeInTheDocument();
  });

  it('drops a late answer once the field no longer holds a link', async () => {
    const { fake } = renderApp((f) => f.hold('get_video_info'));
    await waitReady();
    fireEvent.change(linkField(), { target: { value: 'https://youtu.be/old' } });
    await waitFor(() => expect(fake.held('get_video_info')).toHaveLength(1), LONG);
    fireEvent.change(linkField(), { target: { value: '' } });
    await act(async () => fake.held('get_video_info')[0].resolve(sampleInfo()));
    expect(screen.queryByRole('heading', { name: '테스트 영상' })).toBeNull();
  });
});

describe('clipboard pick-up', () => {
  it('takes a link at start and looks it up once the tools are ready', async () => {
    const { fake } = renderApp((f) => {
      f.hold('check_binaries_ready');
      f.answer('plugin:clipboard-manager|read_text', '이거 봐 https://www.youtube.com/watch?v=abc 재밌음');
      f.answer('get_video_info', sampleInfo());
    });
    await waitFor(() => expect(fake.callsOf('plugin:clipboard-manager|read_text')).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 600));
    expect(fake.callsOf('get_video_info')).toHaveLength(0);
    act(() => fake.held('check_binaries_ready')[0].resolve(true));
    expect(await screen.findByRole('heading', { name: '테스트 영상' }, LONG)).toBeInTheDocument();
    expect(linkField()).toHaveValue('https://www.youtube.com/watch?v=abc');
    expect(fake.callsOf('get_video_info')).toEqual([{ url: 'https://www.youtube.com/watch?v=abc' }]);
  });

  it('takes a new link on focus and ignores the same link, other text and errors', async () => {
    let clip = '';
    const { fake } = renderApp((f) =>
      f.handle('plugin:clipboard-manager|read_text', () => {
        if (clip === 'fail') throw 'clipboard error';
        return clip;
      }),
    );
    await waitReady();
    await lookUp(fake, '  https://youtu.be/x  ');
    for (clip of ['https://youtu.be/x', 'no link here', 'fail', '']) {
      act(() => window.dispatchEvent(new Event('focus')));
      await waitFor(() => expect(fake.calls.at(-1).cmd).toBe('plugin:clipboard-manager|read_text'));
      await new Promise((r) => setTimeout(r, 20));
      expect(linkField()).toHaveValue('  https://youtu.be/x  ');
    }
    clip = 'https://vimeo.com/42';
    act(() => window.dispatchEvent(new Event('focus')));
    await waitFor(() => expect(linkField()).toHaveValue('https://vimeo.com/42'));
  });
});

describe('link dropping', () => {
  const drop = (target, data) =>
    fireEvent.drop(target, { dataTransfer: { getData: (type) => data[type] ?? '' } });

  it('shows the overlay while dragging and takes a dropped link', async () => {
    const { fake, container } = renderApp();
    await waitReady();
    fake.answer('get_video_info', sampleInfo());
    fireEvent.dragOver(linkField());
    expect(screen.getByText('동영상 링크를 여기에 놓으세요')).toBeInTheDocument();
    expect(container.querySelector('.app')).toHaveClass('drag-over');
    const result = drop(linkField(), { 'text/uri-list': '', 'text/plain': 'see https://youtu.be/dropped ok' });
    expect(result).toBe(false);
    expect(screen.queryByText('동영상 링크를 여기에 놓으세요')).toBeNull();
    expect(linkField()).toHaveValue('https://youtu.be/dropped');
    expect(await screen.findByRole('heading', { name: '테스트 영상' }, LONG)).toBeInTheDocument();
  });

  it('prefers the uri list and rejects a drop without a supported link', async () => {
    renderApp();
    await waitReady();
    drop(document.body, { 'text/uri-list': 'https://vimeo.com/1', 'text/plain': 'https://youtu.be/2' });
    expect(linkField()).toHaveValue('https://vimeo.com/1');
    drop(document.body, { 'text/uri-list': '', 'text/plain': 'https://example.com/v' });
    expect(screen.getByText('⚠ 지원하는 동영상 링크가 아닙니다')).toBeInTheDocument();
    expect(linkField()).toHaveValue('https://vimeo.com/1');
  });

  it('hides the overlay when the drag leaves the window, not when it moves between elements', async () => {
    renderApp();
    await waitReady();
    const field = linkField();
    const label = screen.getByText('동영상 주소');
    fireEvent.dragEnter(field);
    fireEvent.dragOver(field);
    fireEvent.dragEnter(label);
    fireEvent.dragLeave(field);
    expect(screen.getByText('동영상 링크를 여기에 놓으세요')).toBeInTheDocument();
    fireEvent.dragLeave(label);
    expect(screen.queryByText('동영상 링크를 여기에 놓으세요')).toBeNull();
    fireEvent.dragOver(field);
    expect(screen.getByText('동영상 링크를 여기에 놓으세요')).toBeInTheDocument();
    fireEvent.dragLeave(document.body);
    expect(screen.queryByText('동영상 링크를 여기에 놓으세요')).toBeNull();
  });
});
