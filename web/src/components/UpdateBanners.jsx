import { asText } from '../lib/format.js';

function Banner({ icon, title, sub, button, success = false }) {
  return (
    <div className={`update-banner${success ? ' success' : ''}`}>
      <div className="update-info">
        <span className="update-icon">{icon}</span>
        <div>
          <div className="update-title">{title}</div>
          <div className="update-sub">{sub}</div>
        </div>
      </div>
      {button}
    </div>
  );
}

const busyLabel = (progressText) => progressText || '업데이트 중...';

export function AppUpdateBanner({ info, updating, progressText, disabled, engineRemark, isMac, onStart }) {
  if (info?.update_available !== true) return null;
  return (
    <Banner
      icon="🚀"
      title="앱 새 버전 업데이트 가능"
      sub={
        <>
          v{asText(info.current_version)} → <b>v{asText(info.latest_version)}</b>
          {engineRemark && ' · 엔진 업데이트는 앱 업데이트 후 진행돼요'}
        </>
      }
      button={
        <button type="button" className="btn btn-update" disabled={disabled} onClick={onStart}>
          {updating ? busyLabel(progressText) : isMac ? 'DMG 열기' : '업데이트'}
        </button>
      }
    />
  );
}

export function EngineUpdateBanner({ info, updating, progressText, disabled, onStart }) {
  return (
    <Banner
      icon="🔔"
      title="다운로드 엔진 업데이트 가능"
      sub={
        <>
          {asText(info.current_version)} → <b>{asText(info.latest_version)}</b>
        </>
      }
      button={
        <button type="button" className="btn btn-update" disabled={disabled} onClick={onStart}>
          {updating ? busyLabel(progressText) : '업데이트'}
        </button>
      }
    />
  );
}

export function Notice({ icon, title, sub, onClose }) {
  return (
    <Banner
      success
      icon={icon}
      title={title}
      sub={sub}
      button={
        <button type="button" className="btn btn-ghost" onClick={onClose}>
          닫기
        </button>
      }
    />
  );
}
