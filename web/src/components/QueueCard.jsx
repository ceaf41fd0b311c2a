import { asText } from '../lib/format.js';
import { clampPercent } from '../lib/progress.js';
import { ProgressBar } from './ProgressBar.jsx';
import { Thumbnail } from './Thumbnail.jsx';

function progressBadges(progress) {
  const badges = [];
  const parts = Number(progress.total_parts);
  if (parts > 1) {
    badges.push(
      <span key="part" className="qbadge part">
        📑 파트 {Number(progress.current_part) || 0}/{parts}
      </span>,
    );
  }
  if (progress.status === 'downloading') {
    badges.push(
      <span key="pct" className="qbadge downloading">
        ⬇ {clampPercent(progress.percent).toFixed(1)}% · {asText(progress.speed) || '...'}
      </span>,
    );
  } else {
    badges.push(
      <span key="phase" className="qbadge downloading">
        🔄 {asText(progress.message) || asText(progress.status)}
      </span>,
    );
  }
  return badges;
}

function statusBadges(job) {
  switch (job.status) {
    case 'pending':
      return <span className="qbadge pending">⏸ 대기 중</span>;
    case 'downloading':
      return job.progress ? (
        progressBadges(job.progress)
      ) : (
        <span className="qbadge downloading">⬇ 시작 중...</span>
      );
    case 'completed':
      return <span className="qbadge completed">✓ 완료</span>;
    case 'failed':
      return <span className="qbadge failed">⚠ 실패</span>;
    default:
      return null;
  }
}

function IconButton({ title, onClick, className = '', children }) {
  return (
    <button
      type="button"
      className={`btn btn-ghost btn-icon ${className}`.trim()}
      title={title}
      aria-label={title}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

export function QueueItem({ job, onOpenFolder, onRetry, onCancel, onRemove }) {
  const thumbnail = asText(job.info?.thumbnail);
  const statusClass = job.status === 'pending' ? '' : ` q-${job.status}`;
  return (
    <div className={`queue-item${statusClass}`}>
      <Thumbnail className="qthumb" src={thumbnail} />
      <div className="qmeta">
        <div className="qtitle">{asText(job.info?.title)}</div>
        <div className="qbadges">
          <span className="qbadge">{job.formatLabel}</span>
          {statusBadges(job)}
        </div>
        {job.status === 'downloading' && job.progress && (
          <ProgressBar
            className="qbar"
            fillClassName="qbar-fill"
            percent={job.progress.percent}
            fillKey={Number(job.progress.current_part) || 0}
          />
        )}
        {job.status === 'failed' && job.error && <div className="qerror">{job.error}</div>}
      </div>
      <div className="qactions">
        {job.status === 'completed' && (
          <IconButton title="폴더 열기" onClick={() => onOpenFolder(job.outputDir)}>
            📂
          </IconButton>
        )}
        {job.status === 'failed' && (
          <IconButton title="재시도" onClick={() => onRetry(job.id)}>
            🔄
          </IconButton>
        )}
        {job.status === 'downloading' && (
          <IconButton title="다운로드 취소" className="btn-cancel" onClick={() => onCancel(job.id)}>
            ⏹
          </IconButton>
        )}
        {job.status !== 'downloading' && (
          <IconButton title="제거" onClick={() => onRemove(job.id)}>
            ✕
          </IconButton>
        )}
      </div>
    </div>
  );
}

export function QueueCard({ queue, completedCount, finishedCount, onClearFinished, ...actions }) {
  return (
    <div className="card queue-card">
      <div className="queue-header">
        <span className="label">
          다운로드 큐 <span className="queue-count">{queue.length}</span>
        </span>
        {finishedCount > 0 && (
          <button type="button" className="btn btn-ghost btn-sm" onClick={onClearFinished}>
            완료 항목 비우기
          </button>
        )}
      </div>
      <div className="queue-list">
        {queue.map((job) => (
          <QueueItem key={job.id} job={job} {...actions} />
        ))}
      </div>
      {completedCount > 0 && <div className="queue-summary">✓ {completedCount}개 완료</div>}
    </div>
  );
}
