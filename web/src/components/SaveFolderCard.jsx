export function SaveFolderCard({ outputDir, onPick, onOpen }) {
  return (
    <div className="card">
      <div className="label">저장폴더</div>
      <div className="row">
        <button type="button" className="btn btn-ghost" onClick={onPick}>
          📁 저장위치
        </button>
        <input
          className="input folder-input"
          type="text"
          readOnly
          placeholder="폴더를 선택해주세요"
          value={outputDir}
        />
        {outputDir && (
          <button type="button" className="btn btn-ghost" title="다운로드 폴더 열기" onClick={onOpen}>
            📂 저장폴더
          </button>
        )}
      </div>
    </div>
  );
}
