import { formatSection, parseSection } from '../lib/format.js';
import { activeAdvancedCount } from '../lib/options.js';
import { TimeUnitInput } from './TimeUnitInput.jsx';

export function CheckRow({ checked, onChange, title, desc, mini = false, disabled = false }) {
  const on = checked && !disabled;
  return (
    <label className={`check-row${mini ? ' mini' : ''}${disabled ? ' disabled' : ''}`}>
      <input
        className="visually-hidden"
        type="checkbox"
        checked={on}
        disabled={disabled}
        onChange={(e) => onChange(e.target.checked)}
      />
      <span className={`check${on ? ' on' : ''}`} aria-hidden="true">
        {on ? '✓' : ''}
      </span>
      <span className="check-text">
        <span className="check-title">{title}</span>
        {desc && <span className="adv-desc">{desc}</span>}
      </span>
    </label>
  );
}

const MAXIMA = [23, 59, 59, 23, 59, 59];
const PART_NAMES = ['시작 시', '시작 분', '시작 초', '끝 시', '끝 분', '끝 초'];

function SectionFields({ section, onChange }) {
  const parts = parseSection(section);
  const field = (i) => (
    <TimeUnitInput
      key={i}
      label={PART_NAMES[i]}
      value={parts[i]}
      max={MAXIMA[i]}
      onChange={(n) => onChange(formatSection(parts.map((p, j) => (j === i ? n : p))))}
    />
  );
  const half = (from) => [
    field(from),
    <span key={`${from}a`} className="time-sep">:</span>,
    field(from + 1),
    <span key={`${from}b`} className="time-sep">:</span>,
    field(from + 2),
  ];
  return (
    <div className="time-row">
      <span className="time-tag">시작</span>
      {half(0)}
      <span className="time-tilde">~</span>
      <span className="time-tag">끝</span>
      {half(3)}
    </div>
  );
}

const BROWSERS = [
  ['', '사용 안 함'],
  ['chrome', 'Chrome'],
  ['edge', 'Edge'],
  ['firefox', 'Firefox'],
  ['brave', 'Brave'],
  ['whale', 'Whale'],
];

export function AdvancedCard({ adv, setAdvField, open, onToggle, formatKind, videoInfo }) {
  const count = activeAdvancedCount(adv);
  const premiere = formatKind === 'premiere';
  const set = (field) => (value) => setAdvField(field, value);
  return (
    <div className="card adv-card">
      <button type="button" className="adv-toggle" aria-expanded={open} onClick={onToggle}>
        <span className="label">
          ⚙ 고급 설정
          {count > 0 && <span className="adv-count">{count}개 활성</span>}
        </span>
        <span className={`chevron${open ? ' open' : ''}`}>▼</span>
      </button>
      {open && (
        <div className="adv-body">
          <div className="adv-row">
            <CheckRow
              checked={adv.subtitlesEnabled}
              onChange={set('subtitlesEnabled')}
              title="자막 다운로드"
              desc="SRT 파일로 함께 저장 (MP3 제외)"
            />
            {adv.subtitlesEnabled && (
              <div className="adv-sub">
                <label className="adv-field">
                  <span className="adv-field-label">언어</span>
                  <input
                    className="input input-sm"
                    type="text"
                    placeholder="ko,en,ja"
                    value={adv.subtitleLangs}
                    onChange={(e) => setAdvField('subtitleLangs', e.target.value)}
                  />
                </label>
                <CheckRow
                  mini
                  checked={adv.subtitleAuto}
                  onChange={set('subtitleAuto')}
                  title="자동 생성 자막 포함 (CC)"
                />
                <CheckRow
                  mini
                  checked={adv.subtitleEmbed}
                  onChange={set('subtitleEmbed')}
                  title="영상 파일에 자막 임베드"
                />
              </div>
            )}
          </div>
          <div className="adv-row">
            <CheckRow
              checked={adv.sponsorblock}
              onChange={set('sponsorblock')}
              title="SponsorBlock"
              desc="광고/스폰서/인트로/아웃트로 자동 제거"
            />
          </div>
          <div className="adv-row">
            <CheckRow
              checked={adv.splitChapters}
              onChange={set('splitChapters')}
              disabled={premiere}
              title="챕터별 분할"
              desc={
                premiere
                  ? 'Premiere 편집용 형식에서는 쓸 수 없어요 (여러 파일 변환 미지원)'
                  : '영상의 챕터마다 별도 파일로 저장'
              }
            />
          </div>
          <div className="adv-row">
            <CheckRow
              checked={adv.sectionEnabled}
              onChange={set('sectionEnabled')}
              title="구간 자르기"
              desc="시:분:초 지정 구간만 다운로드 · 시작점은 가장 가까운 키프레임"
            />
            {adv.sectionEnabled && (
              <div className="adv-sub">
                <SectionFields section={adv.downloadSection} onChange={set('downloadSection')} />
              </div>
            )}
          </div>
          {videoInfo?.is_live === true && (
            <div className="adv-row">
              <CheckRow
                checked={adv.liveFromStart}
                onChange={set('liveFromStart')}
                title="라이브 처음부터 녹화"
                desc="현재 시점이 아닌 방송 시작부터 다운로드 (실험적)"
              />
            </div>
          )}
          <div className="adv-row">
            <label className="adv-field">
              <span className="adv-field-label">
                <span className="check-title">속도 제한</span>
                <span className="adv-desc">MB/s · 빈칸이면 무제한</span>
              </span>
              <input
                className="input input-sm"
                type="text"
                placeholder="예: 5"
                style={{ width: 100 }}
                value={adv.rateLimit}
                onChange={(e) => setAdvField('rateLimit', e.target.value)}
              />
            </label>
          </div>
          <div className="adv-row">
            <label className="adv-field">
              <span className="adv-field-label">
                <span className="check-title">브라우저 쿠키</span>
                <span className="adv-desc">멤버십/연령제한 영상용 (브라우저 닫고 사용 권장)</span>
              </span>
              <select
                className="input input-sm"
                style={{ width: 140 }}
                value={adv.cookiesBrowser}
                onChange={(e) => setAdvField('cookiesBrowser', e.target.value)}
              >
                {BROWSERS.map(([id, name]) => (
                  <option key={id} value={id}>
                    {name}
                  </option>
                ))}
              </select>
            </label>
          </div>
        </div>
      )}
    </div>
  );
}
