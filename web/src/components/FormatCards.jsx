import { useState } from 'react';
import {
  GIF_FPS_RANGE,
  GIF_WIDTH_RANGE,
  gifFieldValue,
  sentGifValue,
  shortsEstimateMinutes,
} from '../lib/options.js';
import { Seg } from './Seg.jsx';

const KINDS = [
  ['mp4', '🎬 MP4 영상'],
  ['premiere', '✂️ Premiere 편집용'],
  ['mp3', '🎵 MP3 음원'],
  ['webm', '🌐 WebM'],
  ['gif', '🎞 GIF 움짤'],
  ['shorts', '✨ 쇼츠 자동'],
];

// A GIF number field. While the user types it shows the typed text; once it loses focus it shows
// (and keeps) the whole, in-range number a job sends, so what is seen is what runs.
function GifField({ label, range, step, width, value, onValue }) {
  const [draft, setDraft] = useState(null);
  return (
    <label className="gif-field">
      {label}
      <input
        className="input input-sm"
        type="number"
        min={range.min}
        max={range.max}
        step={step}
        style={{ width }}
        value={draft ?? sentGifValue(value, range)}
        onChange={(e) => {
          setDraft(e.target.value);
          onValue(gifFieldValue(e.target.value, range.fallback));
        }}
        onBlur={(e) => {
          setDraft(null);
          onValue(sentGifValue(gifFieldValue(e.target.value, range.fallback), range));
        }}
      />
    </label>
  );
}

export function FormatCard({ formatKind, onKind, adv, setAdvField }) {
  return (
    <div className="card">
      <div className="label">형식</div>
      <Seg
        className="seg-format"
        options={KINDS}
        value={formatKind}
        onChange={onKind}
        buttonClass={(id) => (id === 'shorts' ? ' seg-shorts' : '')}
      />
      {formatKind === 'premiere' && (
        <div className="format-note">
          ✂️ 다운로드 후 프리미어 프로가 지원하는 <b>MOV (ProRes 422 HQ)</b>
          {'로 자동 변환합니다 — 화질 보존 · 용량 큼. 자막은 임베드 대신 SRT 파일로 따로 저장돼요.'}
        </div>
      )}
      {formatKind === 'gif' && (
        <div className="gif-box">
          <GifField
            label="FPS"
            range={GIF_FPS_RANGE}
            width={80}
            value={adv.gifFps}
            onValue={(n) => setAdvField('gifFps', n)}
          />
          <GifField
            label="너비(px)"
            range={GIF_WIDTH_RANGE}
            step={20}
            width={100}
            value={adv.gifWidth}
            onValue={(n) => setAdvField('gifWidth', n)}
          />
          <span className="gif-tip">💡 구간 자르기와 함께 쓰면 좋아요</span>
        </div>
      )}
    </div>
  );
}

const QUALITY_OPTIONS = [
  ['best', '최고'],
  ['2160', '4K'],
  ['1440', '1440p'],
  ['1080', '1080p'],
  ['720', '720p'],
  ['480', '480p'],
];

export function QualityCard({ quality, onQuality }) {
  return (
    <div className="card">
      <div className="label">화질</div>
      <Seg options={QUALITY_OPTIONS} value={quality} onChange={onQuality} />
    </div>
  );
}

const COUNTS = [1, 3, 5, 7, 10].map((n) => [n, `${n}개`]);
const DURATIONS = [15, 30, 45, 60].map((n) => [n, `${n}초`]);
const CROPS = [
  ['center', '가운데 크롭'],
  ['blur', '블러 패딩'],
];

function ShortsRow({ title, desc, children }) {
  return (
    <div className="adv-row shorts-row">
      <div className="adv-field-label">
        <b>{title}</b>
        <div className="adv-desc">{desc}</div>
      </div>
      {children}
    </div>
  );
}

export function ShortsCard({ shorts, setShortsField, videoInfo }) {
  const showEstimate = Boolean(videoInfo) && Number(videoInfo.duration) > 0;
  return (
    <div className="card">
      <div className="label">
        ✨ 쇼츠 설정
        <span className="hint">유튜브 "다시 본 구간" 데이터로 하이라이트 자동 추출</span>
      </div>
      <ShortsRow title="생성 개수" desc="한 영상에서 만들 쇼츠 수">
        <Seg
          options={COUNTS}
          value={shorts.count}
          onChange={(n) => setShortsField('count', n)}
          style={{ minWidth: 44 }}
        />
      </ShortsRow>
      <ShortsRow title="각 쇼츠 길이" desc="하이라이트 지점 기준 좌우">
        <Seg
          options={DURATIONS}
          value={shorts.duration}
          onChange={(n) => setShortsField('duration', n)}
          style={{ minWidth: 54 }}
        />
      </ShortsRow>
      <ShortsRow
        title="세로 9:16 변환"
        desc={
          shorts.cropMode === 'center'
            ? '양옆 잘림 (얼굴 중앙에 있을 때 좋음)'
            : '원본 유지 + 위아래 블러 배경 (양옆 안 잘림)'
        }
      >
        <Seg options={CROPS} value={shorts.cropMode} onChange={(m) => setShortsField('cropMode', m)} />
      </ShortsRow>
      {showEstimate && (
        <div className="shorts-estimate">
          💾 예상 처리 시간: 약 {shortsEstimateMinutes(shorts)}분 · 추출+변환 포함
        </div>
      )}
    </div>
  );
}
