import { asText } from '../lib/format.js';
import { percentText } from '../lib/progress.js';
import { LogoMark } from './Header.jsx';
import { ProgressBar } from './ProgressBar.jsx';

export function CheckingScreen() {
  return (
    <div className="app">
      <div className="setup-loading">
        <LogoMark />
        <p>확인 중...</p>
      </div>
    </div>
  );
}

export function SetupCard({ toolFolder, setupRunning, setupProgress, setupError, onStart }) {
  return (
    <div className="card setup-card">
      <h2 className="setup-title">🎬 처음 실행이네요</h2>
      <p className="setup-desc">
        유튜브 다운로드에 필요한 도구를 한 번만 받으면 됩니다. 약 <b>275MB</b>.
      </p>
      <div className="setup-list">
        <div className="setup-item">
          <span className="setup-bullet">📦</span>
          <span>
            <b>다운로드 엔진</b>
            <span className="setup-sub"> · 동영상 추출 모듈 · 18 MB · SHA-256 검증</span>
          </span>
        </div>
        <div className="setup-item">
          <span className="setup-bullet">🎞</span>
          <span>
            <b>ffmpeg + ffprobe</b>
            <span className="setup-sub"> · 영상 처리 · 210 MB</span>
          </span>
        </div>
        <div className="setup-item">
          <span className="setup-bullet">🧩</span>
          <span>
            <b>JavaScript 런타임</b>
            <span className="setup-sub"> · 유튜브 재생 정보 해석 · 45 MB · SHA-256 검증</span>
          </span>
        </div>
      </div>
      <div className="setup-meta">
        <div>
          📍 설치 경로: <code>{toolFolder}</code>
        </div>
        <div>🌐 검증된 공식 오픈소스 릴리즈에서만 다운로드</div>
      </div>
      {setupRunning && setupProgress && (
        <div className="setup-progress">
          <ProgressBar
            className="progress-bar setup-bar"
            percent={setupProgress.percent}
            fillKey={asText(setupProgress.step)}
          />
          <div className="progress-info">
            <span className="pct">{percentText(setupProgress.percent)}</span>
            <span className="status">{asText(setupProgress.message)}</span>
          </div>
        </div>
      )}
      {setupError && <div className="error">⚠ {setupError}</div>}
      {!setupRunning && (
        <button type="button" className="btn btn-download" onClick={onStart}>
          {setupError ? '↻ 다시 시도' : '⬇ 다운로드 시작'}
        </button>
      )}
      <p className="setup-note">다운로드 시간 약 5~20초 걸립니다</p>
    </div>
  );
}
