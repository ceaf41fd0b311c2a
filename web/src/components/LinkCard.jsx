const SITES = [
  ['yt', 'YouTube'],
  ['soop', 'SOOP'],
  ['twitch', 'Twitch'],
  ['tiktok', 'TikTok'],
  ['instagram', 'Instagram'],
  ['x', 'X'],
  ['naver', '네이버TV'],
  ['kakao', '카카오TV'],
  ['vimeo', 'Vimeo'],
];

export function LinkCard({ urlText, infoLoading, onChange }) {
  return (
    <div className="card">
      <div className="label">
        동영상 주소
        {infoLoading && <span className="hint">정보 불러오는 중...</span>}
      </div>
      <input
        className="input url-input"
        type="text"
        spellCheck={false}
        autoComplete="off"
        placeholder="링크를 복사하거나 끌어다 놓으세요"
        value={urlText}
        onChange={(e) => onChange(e.target.value)}
      />
      <div className="supported-sites">
        <span className="ss-label">지원</span>
        {SITES.map(([dot, name]) => (
          <span key={dot} className="ss-chip">
            <span className={`ss-dot ${dot}`} />
            {name}
          </span>
        ))}
        <span className="ss-chip more">+1700개</span>
      </div>
    </div>
  );
}
