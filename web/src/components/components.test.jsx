import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { defaultAdvancedOptions } from '../lib/options.js';
import { AdvancedCard } from './AdvancedCard.jsx';
import { FormatCard, ShortsCard } from './FormatCards.jsx';
import { QueueItem } from './QueueCard.jsx';
import { Thumbnail } from './Thumbnail.jsx';
import { TimeUnitInput } from './TimeUnitInput.jsx';

function TimeField({ initial, max, reports }) {
  const [value, setValue] = useState(initial);
  return (
    <TimeUnitInput
      label="분"
      value={value}
      max={max}
      onChange={(n) => {
        reports.push(n);
        setValue(n);
      }}
    />
  );
}

// Typing into a field whose text is selected replaces it; otherwise the key is appended.
const type = (field, key) => {
  const selected = field.selectionStart === 0 && field.selectionEnd === field.value.length;
  fireEvent.change(field, { target: { value: selected ? key : field.value + key } });
};

describe('TimeUnitInput', () => {
  it.each([
    ['3 then 7 after focus', ['3', '7'], [3, 37], '37'],
    ['8 then 0, capped', ['8', '0'], [8, 59], '59'],
  ])('%s', (_, keys, reported, shown) => {
    const reports = [];
    render(<TimeField initial={5} max={59} reports={reports} />);
    const field = screen.getByLabelText('분');
    expect(field).toHaveValue('05');
    expect(field).toHaveAttribute('inputmode', 'numeric');
    fireEvent.focus(field);
    for (const key of keys) type(field, key);
    expect(reports).toEqual(reported);
    expect(field).toHaveValue(shown);
  });

  it('keeps only digits of pasted text, and reads nothing as 0', () => {
    const reports = [];
    render(<TimeField initial={5} max={59} reports={reports} />);
    const field = screen.getByLabelText('분');
    fireEvent.change(field, { target: { value: '1a2b3' } });
    expect(field).toHaveValue('23');
    fireEvent.change(field, { target: { value: 'ab' } });
    expect(reports).toEqual([23, 0]);
    expect(field).toHaveValue('00');
  });
});

function Advanced({ initial, formatKind = 'mp4', videoInfo = null }) {
  const [adv, setAdv] = useState({ ...defaultAdvancedOptions, ...initial });
  return (
    <>
      <AdvancedCard
        adv={adv}
        setAdvField={(field, value) => setAdv((a) => ({ ...a, [field]: value }))}
        open
        onToggle={() => {}}
        formatKind={formatKind}
        videoInfo={videoInfo}
      />
      <output data-testid="adv">{JSON.stringify(adv)}</output>
    </>
  );
}

const advState = () => JSON.parse(screen.getByTestId('adv').textContent);

describe('AdvancedCard', () => {
  it('draws chapter splitting off and disabled for Premiere without changing the choice', () => {
    const { rerender } = render(<Advanced initial={{ splitChapters: true }} formatKind="premiere" />);
    const box = screen.getByRole('checkbox', { name: /챕터별 분할/ });
    expect(box).toBeDisabled();
    expect(box).not.toBeChecked();
    expect(screen.getByText('Premiere 편집용 형식에서는 쓸 수 없어요 (여러 파일 변환 미지원)')).toBeInTheDocument();
    expect(advState().splitChapters).toBe(true);
    rerender(<Advanced initial={{ splitChapters: true }} formatKind="mp4" />);
    expect(screen.getByRole('checkbox', { name: /챕터별 분할/ })).toBeChecked();
    expect(screen.getByText('영상의 챕터마다 별도 파일로 저장')).toBeInTheDocument();
  });

  it('writes the section from its six fields and stores all zeros as empty', () => {
    render(<Advanced initial={{ sectionEnabled: true, downloadSection: '00:00:10-00:01:00' }} />);
    const fields = screen.getAllByRole('textbox').filter((f) => f.classList.contains('time-unit'));
    expect(fields.map((f) => f.value)).toEqual(['00', '00', '10', '00', '01', '00']);
    fireEvent.change(screen.getByLabelText('시작 시'), { target: { value: '99' } });
    expect(advState().downloadSection).toBe('23:00:10-00:01:00');
    fireEvent.change(screen.getByLabelText('시작 시'), { target: { value: '0' } });
    fireEvent.change(screen.getByLabelText('시작 초'), { target: { value: '0' } });
    fireEvent.change(screen.getByLabelText('끝 분'), { target: { value: '0' } });
    expect(advState().downloadSection).toBe('');
    expect(advState().sectionEnabled).toBe(true);
  });

  it('shows the live row only for a live video, and counts its stored choice anyway', () => {
    const { rerender } = render(<Advanced initial={{ liveFromStart: true }} />);
    expect(screen.queryByText('라이브 처음부터 녹화')).toBeNull();
    expect(screen.getByText('1개 활성')).toBeInTheDocument();
    rerender(<Advanced initial={{ liveFromStart: true }} videoInfo={{ is_live: true }} />);
    expect(screen.getByText('라이브 처음부터 녹화')).toBeInTheDocument();
  });

  it('edits subtitles, rate limit and cookies', () => {
    render(<Advanced />);
    fireEvent.click(screen.getByText('자막 다운로드'));
    fireEvent.change(screen.getByPlaceholderText('ko,en,ja'), { target: { value: 'ja' } });
    fireEvent.click(screen.getByText('영상 파일에 자막 임베드'));
    fireEvent.change(screen.getByPlaceholderText('예: 5'), { target: { value: '2.5' } });
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'whale' } });
    expect(advState()).toMatchObject({
      subtitlesEnabled: true,
      subtitleLangs: 'ja',
      subtitleEmbed: true,
      subtitleAuto: false,
      rateLimit: '2.5',
      cookiesBrowser: 'whale',
    });
    expect(screen.getByText('3개 활성')).toBeInTheDocument();
    expect(screen.getAllByText('✓')).toHaveLength(2);
  });
});

describe('QueueItem', () => {
  const job = (over) => ({
    id: 'j',
    url: 'u',
    info: { title: '제목', thumbnail: '' },
    formatLabel: '🎵 MP3',
    outputDir: '/o',
    status: 'downloading',
    ...over,
  });
  const noop = () => {};
  const draw = (j) =>
    render(<QueueItem job={j} onOpenFolder={noop} onRetry={noop} onCancel={noop} onRemove={noop} />);

  it.each([
    ['a converting payload', { status: 'converting', message: '', percent: 50 }, '🔄 converting'],
    ['a payload without percent', { status: 'downloading', speed: '2MiB/s' }, '⬇ 0.0% · 2MiB/s'],
    ['an odd part number', { status: 'merging', message: '', percent: 50, current_part: {}, total_parts: 2 }, '📑 파트 0/2'],
  ])('shows %s', (_, progress, text) => {
    const { container } = draw(job({ progress }));
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(container.querySelector('.qbar-fill').style.width).toBe(progress.percent ? '50%' : '0%');
  });

  it('has no status colour while pending and offers only removal', () => {
    const { container } = draw(job({ status: 'pending' }));
    expect(container.firstChild.className).toBe('queue-item');
    expect(screen.getByTitle('제거')).toBeInTheDocument();
    expect(screen.queryByTitle('다운로드 취소')).toBeNull();
    expect(container.querySelector('.qthumb')).toBeNull();
  });
});

describe('FormatCard', () => {
  it('gives the shorts label the plain hint look', () => {
    const { container } = render(
      <ShortsCard shorts={{ count: 3, duration: 30, cropMode: 'center' }} setShortsField={() => {}} videoInfo={null} />,
    );
    const hint = container.querySelector('.label > span');
    expect(hint.className).toBe('hint');
    expect(hint.textContent).toBe('유튜브 "다시 본 구간" 데이터로 하이라이트 자동 추출');
  });

  it('shows the Premiere note as one sentence', () => {
    const { container } = render(
      <FormatCard formatKind="premiere" onKind={() => {}} adv={defaultAdvancedOptions} setAdvField={() => {}} />,
    );
    expect(container.querySelector('.format-note').textContent).toBe(
      '✂️ 다운로드 후 프리미어 프로가 지원하는 MOV (ProRes 422 HQ)로 자동 변환합니다 — 화질 보존 · 용량 큼. 자막은 임베드 대신 SRT 파일로 따로 저장돼요.',
    );
  });
});

function GifFormat({ initial }) {
  const [adv, setAdv] = useState({ ...defaultAdvancedOptions, ...initial });
  return (
    <>
      <FormatCard
        formatKind="gif"
        onKind={() => {}}
        adv={adv}
        setAdvField={(field, value) => setAdv((a) => ({ ...a, [field]: value }))}
      />
      <output data-testid="adv">{JSON.stringify(adv)}</output>
    </>
  );
}

describe('GIF fields', () => {
  const field = (name) => screen.getAllByRole('spinbutton')[name === 'gifFps' ? 0 : 1];

  it.each([
    ['gifFps', '24', 24],
    ['gifFps', '2.5', 5],
    ['gifFps', '60', 30],
    ['gifFps', '-4', 5],
    ['gifFps', '0', 15],
    ['gifFps', '', 15],
    ['gifWidth', '487.6', 488],
    ['gifWidth', '5000', 1280],
    ['gifWidth', '50', 120],
    ['gifWidth', '', 480],
  ])('%s typed as %j shows and keeps %s once it loses focus', (name, typed, sent) => {
    render(<GifFormat />);
    const input = field(name);
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: typed } });
    expect(input).toHaveDisplayValue(typed);
    fireEvent.blur(input);
    expect(input).toHaveDisplayValue(String(sent));
    expect(advState()[name]).toBe(sent);
  });

  it('shows a stored value as it will be sent', () => {
    render(<GifFormat initial={{ gifFps: 2.5, gifWidth: 5000 }} />);
    expect(field('gifFps')).toHaveDisplayValue('5');
    expect(field('gifWidth')).toHaveDisplayValue('1280');
  });
});

describe('Thumbnail', () => {
  it('takes no room once its picture fails to load, and tries a new address again', () => {
    const { container, rerender } = render(<Thumbnail className="qthumb" src="https://x/a.jpg" />);
    const img = container.querySelector('img.qthumb');
    expect(img).toHaveAttribute('src', 'https://x/a.jpg');
    fireEvent.error(img);
    expect(container.querySelector('img')).toBeNull();
    rerender(<Thumbnail className="qthumb" src="https://x/b.jpg" />);
    expect(container.querySelector('img.qthumb')).toHaveAttribute('src', 'https://x/b.jpg');
    rerender(<Thumbnail className="qthumb" src="" />);
    expect(container.querySelector('img')).toBeNull();
  });
});
