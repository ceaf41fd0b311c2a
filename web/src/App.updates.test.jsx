import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { LONG, lookUp, renderApp } from './testing/renderApp.jsx';

const appInfo = (available) => ({
  current_version: '1.0.2',
  latest_version: '1.1.0',
  update_available: available,
  release_notes_url: 'https://x',
});
const engineInfo = (available) => ({
  current_version: '2023.03.04',
  latest_version: '2024.08.06',
  update_available: available,
});
const ready = () => screen.findByText('동영상 주소');

describe('update banners', () => {
  it('shows only the application banner, with the engine remark, when both are offered', async () => {
    renderApp((f) => {
      f.answer('check_app_update', appInfo(true));
      f.answer('check_yt_dlp_update', engineInfo(true));
    });
    await ready();
    expect(await screen.findByText(/엔진 업데이트는 앱 업데이트 후 진행돼요/, {}, LONG)).toBeInTheDocument();
    expect(screen.getByText('앱 새 버전 업데이트 가능').closest('.update-banner')).toHaveTextContent(
      'v1.0.2 → v1.1.0 · 엔진 업데이트는 앱 업데이트 후 진행돼요',
    );
    expect(screen.queryByText('다운로드 엔진 업데이트 가능')).toBeNull();
  });

  it('shows nothing when the checks fail or offer nothing', async () => {
    renderApp((f) => {
      f.fail('check_app_update', 'x');
      f.answer('check_yt_dlp_update', engineInfo(false));
    });
    await ready();
    await new Promise((r) => setTimeout(r, 50));
    expect(document.querySelector('.update-banner')).toBeNull();
  });

  it('updates the engine, shows the new version and does not offer it again', async () => {
    const { fake } = renderApp((f) => {
      f.answer('check_yt_dlp_update', engineInfo(true));
      f.hold('update_yt_dlp');
    });
    await ready();
    const banner = (await screen.findByText('다운로드 엔진 업데이트 가능', {}, LONG)).closest('.update-banner');
    expect(banner).toHaveTextContent('2023.03.04 → 2024.08.06');
    fireEvent.click(screen.getByText('업데이트'));
    expect(screen.getByText('준비 중...')).toBeDisabled();
    await waitFor(() => expect(fake.listening('update-progress')).toBe(true));
    act(() => fake.emit('update-progress', '다운로드 엔진 받는 중...'));
    expect(screen.getByText('다운로드 엔진 받는 중...')).toBeDisabled();
    await act(async () => fake.held('update_yt_dlp')[0].resolve('2024.08.06'));
    expect(screen.getByText('업데이트 완료').closest('.update-banner')).toHaveTextContent('현재 버전: 2024.08.06');
    expect(screen.queryByText('다운로드 엔진 업데이트 가능')).toBeNull();
    fireEvent.click(screen.getByText('닫기'));
    expect(screen.queryByText('업데이트 완료')).toBeNull();
    expect(screen.queryByText('다운로드 엔진 업데이트 가능')).toBeNull();
  });

  it('hides the engine banner without a notice for an empty version, and shows failures', async () => {
    const { fake } = renderApp((f) => {
      f.answer('check_yt_dlp_update', engineInfo(true));
      f.fail('update_yt_dlp', '엔진 업데이트 실패: 체크섬 불일치');
    });
    await ready();
    fireEvent.click(await screen.findByText('업데이트', {}, LONG));
    expect(await screen.findByText('⚠ 엔진 업데이트 실패: 체크섬 불일치')).toBeInTheDocument();
    expect(screen.getByText('업데이트')).not.toBeDisabled();
    fake.answer('update_yt_dlp', '');
    fireEvent.click(screen.getByText('업데이트'));
    await waitFor(() => expect(screen.queryByText('다운로드 엔진 업데이트 가능')).toBeNull());
    expect(screen.queryByText('업데이트 완료')).toBeNull();
    expect(screen.queryByText(/⚠/)).toBeNull();
  });

  it('keeps the application banner busy after an "installing" answer', async () => {
    const { fake } = renderApp((f) => {
      f.answer('check_app_update', appInfo(true));
      f.answer('install_app_update', 'installing');
    });
    await ready();
    fireEvent.click(await screen.findByText('업데이트', {}, LONG));
    await waitFor(() => expect(fake.callsOf('install_app_update')).toHaveLength(1));
    await waitFor(() => expect(fake.listening('update-progress')).toBe(true));
    act(() => fake.emit('update-progress', '설치 프로그램 실행 중...'));
    expect(screen.getByText('설치 프로그램 실행 중...')).toBeDisabled();
    expect(screen.queryByText('업데이트')).toBeNull();
  });

  it('shows the disk-image notice after "dmg-opened", and failures on the error line', async () => {
    const { fake } = renderApp((f) => {
      f.answer('check_app_update', appInfo(true));
      f.fail('install_app_update', '허용되지 않는 다운로드 주소입니다: http://x');
    });
    await ready();
    fireEvent.click(await screen.findByText('업데이트', {}, LONG));
    expect(await screen.findByText('⚠ 허용되지 않는 다운로드 주소입니다: http://x')).toBeInTheDocument();
    expect(screen.getByText('업데이트')).not.toBeDisabled();
    fake.answer('install_app_update', 'dmg-opened');
    fireEvent.click(screen.getByText('업데이트'));
    expect(await screen.findByText('새 버전 설치 준비됨')).toBeInTheDocument();
    expect(screen.getByText(/새 버전 DMG를 열었어요/)).toBeInTheDocument();
    expect(screen.queryByText('앱 새 버전 업데이트 가능')).toBeNull();
    fireEvent.click(screen.getByText('닫기'));
    expect(screen.queryByText('새 버전 설치 준비됨')).toBeNull();
  });

  it('disables both updates while a job downloads', async () => {
    const { fake } = renderApp((f) => {
      f.answer('check_yt_dlp_update', engineInfo(true));
      f.hold('download_video');
    });
    await ready();
    await screen.findByText('다운로드 엔진 업데이트 가능', {}, LONG);
    await lookUp(fake, 'https://youtu.be/x');
    fireEvent.click(screen.getByText('⬇ 다운로드 시작'));
    await waitFor(() => expect(fake.held('download_video')).toHaveLength(1));
    expect(screen.getByText('업데이트')).toBeDisabled();
  });
});

const announcement = (over = {}) => ({
  id: 'notice-1',
  title: '<b>새 소식</b>',
  body: '첫 줄\n둘째 줄',
  image_url: 'https://cdn.example.com/a.png',
  link_url: 'https://example.com/news',
  button_text: '',
  show_from: '',
  show_until: '',
  accent: '#22c55e',
  ...over,
});

describe('announcement dialog', () => {
  it('shows the announcement as text, keeps clicks inside, and dismisses it for good', async () => {
    const { unmount } = renderApp((f) => f.answer('fetch_announcement', announcement()));
    const title = await screen.findByRole('heading', { name: '<b>새 소식</b>' }, LONG);
    const card = title.closest('.modal-card');
    expect(card.querySelector('b')).toBeNull();
    expect(card.style.borderColor).toBe('rgb(34, 197, 94)');
    expect(card.querySelector('.modal-body').textContent).toBe('첫 줄\n둘째 줄');
    expect(card.querySelector('.modal-image')).toHaveAttribute('src', 'https://cdn.example.com/a.png');
    fireEvent.click(card.querySelector('.modal-image'));
    fireEvent.click(card.querySelector('.modal-body'));
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    fireEvent.click(document.querySelector('.modal-overlay'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(JSON.parse(localStorage.getItem('dismissedAnnouncements'))).toEqual(['notice-1']);
    unmount();
    const { fake } = renderApp((f) => f.answer('fetch_announcement', announcement()));
    await waitFor(() => expect(fake.callsOf('fetch_announcement')).toHaveLength(1));
    await ready();
    await new Promise((r) => setTimeout(r, 30));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('opens the link with the default button text and dismisses', async () => {
    localStorage.setItem('dismissedAnnouncements', '{"not":"a list"}');
    const { fake } = renderApp((f) => {
      f.answer('fetch_announcement', announcement({ image_url: 'javascript:alert(1)' }));
      f.fail('open_url', '열 수 없는 주소입니다');
    });
    await screen.findByRole('dialog', {}, LONG);
    expect(document.querySelector('.modal-image')).toBeNull();
    fireEvent.click(screen.getByText('자세히 보기'));
    await waitFor(() => expect(fake.callsOf('open_url')).toEqual([{ url: 'https://example.com/news' }]));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(await screen.findByText('⚠ 열 수 없는 주소입니다')).toBeInTheDocument();
    expect(JSON.parse(localStorage.getItem('dismissedAnnouncements'))).toEqual(['notice-1']);
  });

  it.each([
    ['past its end', { show_until: '2000-01-01' }],
    ['not begun', { show_from: '2999-01-01' }],
    ['without id', { id: '' }],
  ])('shows nothing for one %s', async (_, over) => {
    const { fake } = renderApp((f) => f.answer('fetch_announcement', announcement(over)));
    await waitFor(() => expect(fake.callsOf('fetch_announcement')).toHaveLength(1), LONG);
    await new Promise((r) => setTimeout(r, 30));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('has no button without a link, and closes on its close button', async () => {
    renderApp((f) => f.answer('fetch_announcement', announcement({ link_url: '', button_text: '가기' })));
    await screen.findByRole('dialog', {}, LONG);
    expect(screen.queryByText('가기')).toBeNull();
    fireEvent.click(screen.getByTitle('닫기 (다시 표시 안 함)'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
