// Whole roads through the page. `setup` runs inside the page, before its script, on the fake
// back end (it may use only its arguments); `run` drives the page from here.

const THUMB =
  'data:image/svg+xml,' +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="320" height="180"><defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#1e3a8a"/><stop offset="1" stop-color="#9d174d"/></linearGradient></defs><rect width="320" height="180" fill="url(#g)"/><circle cx="160" cy="90" r="34" fill="#fff" fill-opacity=".85"/><path d="M150 72v36l30-18z" fill="#9d174d"/></svg>',
  );

const info = (title, over = {}) => ({
  title,
  duration: 754,
  thumbnail: THUMB,
  uploader: '키보 채널',
  view_count: 1_234_567,
  max_height: 2160,
  max_fps: 59.94,
  max_abr: 129.5,
  max_vcodec: 'VP9',
  max_acodec: 'Opus',
  is_live: false,
  chapter_count: 6,
  ...over,
});

const progress = (over = {}) => ({
  percent: 42.25,
  speed: '3.2MiB/s',
  eta: '00:12',
  total_size: '182.4MiB',
  status: 'downloading',
  message: '',
  current_part: 0,
  total_parts: 0,
  ...over,
});

// --- page helpers ---

const fake = (page, fn, arg) => page.evaluate(fn, arg);
const emit = (page, event, payload) =>
  fake(page, ([e, p]) => window.__kivoFake.emit(e, p), [event, payload]);
const settle = (page, cmd, index, how, value) =>
  fake(page, ([c, i, h, v]) => window.__kivoFake.held(c)[i][h](v), [cmd, index, how, value]);
const callsOf = (page, cmd) => fake(page, (c) => window.__kivoFake.callsOf(c), cmd);
const waitHeld = (page, cmd, n) =>
  page.waitForFunction(([c, k]) => window.__kivoFake.held(c).length >= k, [cmd, n]);
const waitListening = (page, event) =>
  page.waitForFunction((e) => window.__kivoFake.listening(e), event);
const seeText = (scope, text) => scope.getByText(text, { exact: true }).first().waitFor();
const gone = (scope, text) => scope.getByText(text, { exact: true }).first().waitFor({ state: 'detached' });
const item = (page, title) => page.locator('.queue-item', { has: page.locator('.qtitle', { hasText: title }) });

function check(condition, message) {
  if (!condition) throw new Error(message);
}

async function lookUp(page, url, video) {
  await fake(page, (v) => window.__kivoFake.answer('get_video_info', v), video);
  await page.getByPlaceholder('링크를 복사하거나 끌어다 놓으세요').fill(url);
  await page.getByRole('heading', { name: video.title }).waitFor();
}

const storage = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);

// The faces Chromium drew an element's text with, as "family×glyphs".
async function fontsOf(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  const { root } = await cdp.send('DOM.getDocument');
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
  await cdp.send('CSS.enable');
  const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
  await cdp.detach();
  return fonts.map((f) => `${f.familyName}×${f.glyphCount}`);
}

// Hangul in a monospaced place is drawn by one Korean monospace face, spaces included, not
// glyph by glyph from whatever face has it.
async function checkKoreanMono(page, selector) {
  const fonts = await fontsOf(page, selector);
  check(fonts.length === 1 && fonts[0].startsWith('Noto Sans Mono CJK KR×'), `${selector} drawn with ${fonts.join(', ')}`);
}

export const scenarios = [
  {
    name: 'first run: checking screen, setup with progress, then the main screen',
    setup: (f) => {
      f.hold('check_binaries_ready');
      f.hold('setup_binaries');
      f.answer('plugin:clipboard-manager|read_text', '공유 링크 https://youtu.be/clip123 입니다');
    },
    run: async (page, { shot }) => {
      await seeText(page, '확인 중...');
      await shot('checking');
      await settle(page, 'check_binaries_ready', 0, 'resolve', false);
      await seeText(page, '🎬 처음 실행이네요');
      await seeText(page, '~/.local/share/com.dorvane.clipferry/binaries');
      const desc = await page.locator('.setup-desc').textContent();
      check(desc.endsWith('약 275MB.'), `total ${desc}`);
      const tools = await page.locator('.setup-item').allTextContents();
      check(tools.length === 3 && tools[2] === '🧩JavaScript 런타임 · 유튜브 재생 정보 해석 · 45 MB · SHA-256 검증',
        `tool lines ${tools.join(' | ')}`);
      await shot('first-run');
      check((await callsOf(page, 'get_video_info')).length === 0, 'looked up before the tools were ready');

      await page.getByRole('button', { name: '⬇ 다운로드 시작' }).click();
      await seeText(page, '0.0%');
      await seeText(page, '준비 중...');
      await waitListening(page, 'setup-progress');
      await emit(page, 'setup-progress', {
        step: 'yt-dlp', percent: 63.4, downloaded_mb: 11.4, total_mb: 18, message: '다운로드 엔진 11.4 / 18.0 MB',
      });
      await seeText(page, '63.4%');
      await seeText(page, '다운로드 엔진 11.4 / 18.0 MB');
      await checkKoreanMono(page, '.progress-info .status');
      await page.waitForTimeout(300);
      await shot('first-run-progress');
      await emit(page, 'setup-progress', {
        step: 'ffmpeg', percent: 12, downloaded_mb: 25, total_mb: 210, message: 'ffmpeg 압축 파일 25.0 / 210.0 MB',
      });
      await seeText(page, '12.0%');
      const width = await page.locator('.setup-bar .progress-fill').evaluate((e) => e.style.width);
      check(width === '12%', `fill width ${width}`);
      await emit(page, 'setup-progress', {
        step: 'deno', percent: 40, downloaded_mb: 18, total_mb: 45, message: 'JavaScript 런타임 · 18.0MB / 45.0MB',
      });
      await seeText(page, 'JavaScript 런타임 · 18.0MB / 45.0MB');
      await seeText(page, '40.0%');

      await fake(page, () => window.__kivoFake.answer('get_video_info', null));
      await settle(page, 'setup_binaries', 0, 'resolve', 'ok');
      await seeText(page, '동영상 주소');
      await page.waitForFunction(() => window.__kivoFake.callsOf('fetch_announcement').length === 1);
      await page.waitForFunction(() => window.__kivoFake.callsOf('get_video_info').length === 1);
      const [lookup] = await callsOf(page, 'get_video_info');
      check(lookup.url === 'https://youtu.be/clip123', `looked up ${lookup.url}`);
      check((await storage(page, 'outputDir')) === '/home/kivo/Downloads', 'save folder not filled');
    },
  },
  {
    name: 'lookup and download with progress, into the library',
    setup: (f) => {
      f.hold('download_video');
    },
    run: async (page, { shot }) => {
      await seeText(page, '동영상 주소');
      await lookUp(page, '  https://www.youtube.com/watch?v=kivo  ', info('테스트 영상: 키보 다운로더 둘러보기'));
      await seeText(page, '🎬 최대 4K (2160p60) VP9');
      await seeText(page, '📑 챕터 6개');
      await page.getByRole('button', { name: '✂️ Premiere 편집용' }).click();
      await page.getByRole('button', { name: '720p' }).click();
      await page.getByRole('button', { name: /⚙ 고급 설정/ }).click();
      await page.getByText('SponsorBlock', { exact: true }).click();
      await page.getByRole('button', { name: '⬇ 다운로드 시작' }).click();
      await waitHeld(page, 'download_video', 1);
      const [call] = await fake(page, () => window.__kivoFake.held('download_video').map((c) => c.args.opts));
      check(call.url === 'https://www.youtube.com/watch?v=kivo', `url ${call.url}`);
      check(call.format_id === 'premiere-720', `format ${call.format_id}`);
      check(call.sponsorblock === true && call.split_chapters === false, 'advanced options');
      check(Object.keys(call).length === 16, 'sixteen keys');

      await waitListening(page, 'download-progress');
      await emit(page, 'download-progress', progress());
      const job = item(page, '테스트 영상');
      await seeText(job, '⬇ 42.3% · 3.2MiB/s');
      await page.getByRole('button', { name: /⚙ 고급 설정/ }).click();
      await page.waitForTimeout(400);
      await shot('main-downloading');
      await emit(page, 'download-progress', progress({ status: 'converting', message: 'ProRes 변환 중... 30%', percent: 130 }));
      await seeText(job, '🔄 ProRes 변환 중... 30%');
      const width = await job.locator('.qbar-fill').evaluate((e) => e.style.width);
      check(width === '100%', `bar width ${width}`);

      await settle(page, 'download_video', 0, 'resolve', 'ok');
      await seeText(job, '✓ 완료');
      await seeText(page, '✓ 1개 완료');
      await page.getByRole('button', { name: /🗂 라이브러리/ }).waitFor();
      const notes = await callsOf(page, 'plugin:notification|notify');
      check(notes.length === 1 && notes[0].options.body.startsWith('테스트 영상'), 'notification');
      const lib = JSON.parse(await storage(page, 'library'));
      check(lib.length === 1 && lib[0].formatLabel === '✂️ Premiere ProRes 720p', 'library entry');

      await page.reload();
      await page.getByRole('button', { name: /🗂 라이브러리/ }).click();
      await seeText(page, '방금');
      await seeText(page, '테스트 영상: 키보 다운로더 둘러보기');
      check((await storage(page, 'libOpen')) === '1', 'libOpen');
      check((await page.locator('.queue-card').count()) === 0, 'queue survived a reload');
    },
  },
  {
    name: 'a failing job is retried, and one job runs at a time',
    setup: (f) => {
      f.hold('download_video');
      f.answer('check_yt_dlp_update', {
        current_version: '2023.03.04', latest_version: '2024.08.06', update_available: true,
      });
    },
    run: async (page, { shot }) => {
      await seeText(page, '다운로드 엔진 업데이트 가능');
      await lookUp(page, 'https://youtu.be/first', info('첫 번째 영상'));
      await page.getByRole('button', { name: '⬇ 다운로드 시작' }).click();
      await waitHeld(page, 'download_video', 1);
      await lookUp(page, 'https://youtu.be/second', info('두 번째 영상 — 긴 제목이 두 줄을 넘어가면 말줄임으로 잘려야 합니다 정말로 아주 긴 제목', { thumbnail: '' }));
      await page.getByRole('button', { name: '⊕ 큐에 추가' }).click();
      await seeText(item(page, '두 번째 영상'), '⏸ 대기 중');
      check((await fake(page, () => window.__kivoFake.held('download_video').length)) === 1, 'two jobs started');

      await settle(page, 'download_video', 0, 'reject', 'ERROR: [youtube] first: HTTP Error 403: Forbidden');
      await seeText(item(page, '첫 번째 영상'), '⚠ 실패');
      await seeText(page, 'ERROR: [youtube] first: HTTP Error 403: Forbidden');
      await waitHeld(page, 'download_video', 2);
      await waitListening(page, 'download-progress');
      await emit(page, 'download-progress', progress({ percent: 71.8, current_part: 2, total_parts: 4 }));
      await seeText(page, '📑 파트 2/4');
      await lookUp(page, 'https://vimeo.com/76979871', info('세 번째 영상', { is_live: true, chapter_count: 0 }));
      await page.waitForTimeout(400);
      await shot('main-running-and-failed');
      await page.getByPlaceholder('링크를 복사하거나 끌어다 놓으세요').fill('');

      await item(page, '첫 번째 영상').getByTitle('재시도').click();
      await seeText(item(page, '첫 번째 영상'), '⏸ 대기 중');
      await settle(page, 'download_video', 1, 'resolve', 'ok');
      await waitHeld(page, 'download_video', 3);
      const urls = await fake(page, () => window.__kivoFake.held('download_video').map((c) => c.args.opts.url));
      check(urls.join(' ') === 'https://youtu.be/first https://youtu.be/second https://youtu.be/first', urls.join(' '));

      page.once('dialog', (d) => d.accept());
      await item(page, '첫 번째 영상').getByTitle('다운로드 취소').click();
      await page.waitForFunction(() => window.__kivoFake.callsOf('cancel_download').length === 1);
      await settle(page, 'download_video', 2, 'reject', 'ERROR: interrupted');
      await seeText(page, '사용자가 취소함');
      await checkKoreanMono(page, '.qerror');
      await page.getByRole('button', { name: '완료 항목 비우기' }).click();
      await gone(page, '다운로드 큐');
    },
  },
  {
    name: 'option cards: stored settings, time fields, GIF and shorts choices',
    setup: () => {
      localStorage.setItem('outputDir', '/home/kivo/영상');
      localStorage.setItem('advOpen', '1');
      localStorage.setItem(
        'adv',
        JSON.stringify({ subtitlesEnabled: true, sectionEnabled: true, downloadSection: '00:01:30-00:02:45', rateLimit: '5' }),
      );
    },
    run: async (page, { shot }) => {
      await page.getByRole('button', { name: /⚙ 고급 설정/ }).waitFor();
      await seeText(page, '3개 활성');
      await lookUp(page, 'https://youtu.be/options', info('옵션 확인용 영상', { is_live: true }));
      await seeText(page, '라이브 처음부터 녹화');
      await page.waitForTimeout(300);
      await shot('main-advanced');

      const minutes = page.getByLabel('시작 분');
      await minutes.click();
      await page.keyboard.type('3');
      await page.keyboard.type('7');
      check((await minutes.inputValue()) === '37', `minutes ${await minutes.inputValue()}`);
      const hours = page.getByLabel('끝 시');
      await hours.click();
      await page.keyboard.type('8');
      await page.keyboard.type('0');
      check((await hours.inputValue()) === '23', `hours ${await hours.inputValue()}`);
      const adv = JSON.parse(await storage(page, 'adv'));
      check(adv.downloadSection === '00:37:30-23:02:45', adv.downloadSection);

      await page.getByRole('button', { name: '🎞 GIF 움짤' }).click();
      await seeText(page, '💡 구간 자르기와 함께 쓰면 좋아요');
      // What the GIF fields show once left is what a job sends.
      const [fps, width] = [page.getByRole('spinbutton').nth(0), page.getByRole('spinbutton').nth(1)];
      for (const [field, typed] of [[fps, '2.5'], [width, '5000']]) {
        await field.click();
        await field.press('Control+a');
        await page.keyboard.type(typed);
        check((await field.inputValue()) === typed, `typing shows ${await field.inputValue()}`);
      }
      await page.keyboard.press('Tab');
      const shown = [await fps.inputValue(), await width.inputValue()].join(' ');
      check(shown === '5 1280', `GIF fields show ${shown}`);
      await page.waitForFunction(() => {
        const adv = JSON.parse(localStorage.getItem('adv'));
        return adv.gifFps === 5 && adv.gifWidth === 1280;
      });
      await width.click();
      await width.press('Control+a');
      await page.keyboard.press('Backspace');
      await fps.click();
      check((await width.inputValue()) === '480', `an emptied width shows ${await width.inputValue()}`);
      check((await page.getByRole('button', { name: '1080p' }).count()) === 0, 'quality shown for GIF');
      await page.getByRole('button', { name: '✨ 쇼츠 자동' }).click();
      await page.getByRole('button', { name: '7개' }).click();
      await page.getByRole('button', { name: '45초' }).click();
      await seeText(page, '💾 예상 처리 시간: 약 11분 · 추출+변환 포함');
      await page.getByRole('button', { name: /⚙ 고급 설정/ }).click();
      await page.waitForTimeout(300);
      await shot('main-shorts');
      check((await storage(page, 'advOpen')) === '0', 'advOpen not stored');
    },
  },
  {
    name: 'the announcement dialog shows once',
    setup: (f) => {
      f.answer('fetch_announcement', {
        id: 'notice-2024-06',
        title: '새 버전 소식 <b>1.1</b>',
        body: '쇼츠 자동 생성이 더 빨라졌어요.\n이제 블러 패딩도 고를 수 있습니다.',
        image_url: 'data:image/svg+xml,<svg/>',
        link_url: 'https://dorvane.com/news',
        button_text: '',
        show_from: '2020-01-01',
        show_until: '',
        accent: '#a855f7',
      });
    },
    run: async (page, { shot }) => {
      const dialog = page.getByRole('dialog');
      await dialog.waitFor();
      await seeText(dialog, '새 버전 소식 <b>1.1</b>');
      await seeText(dialog, '자세히 보기');
      check((await dialog.locator('img').count()) === 0, 'a non-web image was shown');
      await page.waitForTimeout(400);
      await shot('announcement');
      await dialog.locator('.modal-body').click();
      check(await dialog.isVisible(), 'a click inside closed the dialog');
      await page.mouse.click(10, 10);
      await dialog.waitFor({ state: 'detached' });
      check((await storage(page, 'dismissedAnnouncements')) === '["notice-2024-06"]', 'not stored');
      await page.reload();
      await seeText(page, '동영상 주소');
      await page.waitForFunction(() => window.__kivoFake.callsOf('fetch_announcement').length === 1);
      await page.waitForTimeout(200);
      check((await page.getByRole('dialog').count()) === 0, 'shown again after dismissal');
    },
  },
  {
    name: 'a dropped link is taken, and no drop navigates away',
    run: async (page, { url, shot }) => {
      await seeText(page, '동영상 주소');
      const transfer = (text) =>
        page.evaluateHandle((t) => {
          const dt = new DataTransfer();
          dt.setData('text/plain', t);
          return dt;
        }, text);
      await fake(page, (v) => window.__kivoFake.answer('get_video_info', v), info('끌어다 놓은 영상'));
      const dt = await transfer('여기 https://www.tiktok.com/@kivo/video/1 링크');
      await page.dispatchEvent('.header', 'dragenter', { dataTransfer: dt });
      await page.dispatchEvent('.header', 'dragover', { dataTransfer: dt });
      await page.locator('.drop-overlay').waitFor();
      await page.waitForTimeout(300);
      await shot('drop-overlay');
      await page.dispatchEvent('body', 'drop', { dataTransfer: dt });
      await page.locator('.drop-overlay').waitFor({ state: 'detached' });
      await page.getByRole('heading', { name: '끌어다 놓은 영상' }).waitFor();
      const value = await page.getByPlaceholder('링크를 복사하거나 끌어다 놓으세요').inputValue();
      check(value === 'https://www.tiktok.com/@kivo/video/1', value);
      await page.dispatchEvent('body', 'drop', { dataTransfer: await transfer('https://example.com/page') });
      await seeText(page, '⚠ 지원하는 동영상 링크가 아닙니다');
      check(page.url() === url, `navigated to ${page.url()}`);
    },
  },
];
