// Queue records and the pure steps of their life; the runner that drives them is useQueue.

export function newJobId(cryptoSource = globalThis.crypto, now = Date.now()) {
  if (typeof cryptoSource?.randomUUID === 'function') return cryptoSource.randomUUID();
  return Math.random().toString(36).slice(2) + now.toString(36);
}

export function createJob({ id, url, info, formatLabel, formatId, outputDir, adv, shorts }) {
  const job = { id, url, info, formatLabel, formatId, outputDir, adv: { ...adv } };
  if (shorts) job.shorts = { ...shorts };
  job.status = 'pending';
  return job;
}

export const COMPLETED_PROGRESS = Object.freeze({
  percent: 100,
  speed: '',
  eta: '',
  total_size: '',
  status: 'finished',
  message: '완료',
});

const update = (queue, id, change) =>
  queue.map((job) => (job.id === id ? { ...job, ...change } : job));

const without = (job, ...keys) => {
  const copy = { ...job };
  for (const key of keys) delete copy[key];
  return copy;
};

export const markDownloading = (queue, id) => update(queue, id, { status: 'downloading' });

export const markCompleted = (queue, id) =>
  queue.map((job) =>
    job.id === id
      ? { ...without(job, 'error'), status: 'completed', progress: { ...COMPLETED_PROGRESS } }
      : job,
  );

export const markFailed = (queue, id, error) => update(queue, id, { status: 'failed', error });

export const retryJob = (queue, id) =>
  queue.map((job) =>
    job.id === id && job.status === 'failed'
      ? { ...without(job, 'error', 'progress'), status: 'pending' }
      : job,
  );

export const removeJob = (queue, id) =>
  queue.filter((job) => job.id !== id || job.status === 'downloading');

export const clearFinished = (queue) =>
  queue.filter((job) => job.status !== 'completed' && job.status !== 'failed');

export const applyProgress = (queue, payload) =>
  queue.some((job) => job.status === 'downloading')
    ? queue.map((job) => (job.status === 'downloading' ? { ...job, progress: payload } : job))
    : queue;

export const isDownloading = (queue) => queue.some((job) => job.status === 'downloading');

// The job the runner may start now, or null: nothing while one downloads.
export function nextJobToStart(queue) {
  if (isDownloading(queue)) return null;
  return queue.find((job) => job.status === 'pending') ?? null;
}

export function queueCounts(queue) {
  let completed = 0;
  let failed = 0;
  for (const job of queue) {
    if (job.status === 'completed') completed += 1;
    else if (job.status === 'failed') failed += 1;
  }
  return { completedCount: completed, finishedCount: completed + failed };
}
