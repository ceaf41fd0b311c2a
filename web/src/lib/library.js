// The history of completed jobs, newest first, as stored under `library`.

export const LIBRARY_LIMIT = 30;

export function entryFromJob(job, completedAt) {
  return {
    id: job.id,
    title: job.info?.title ?? '',
    thumbnail: job.info?.thumbnail ?? '',
    formatLabel: job.formatLabel,
    outputDir: job.outputDir,
    completedAt,
  };
}

export function addEntry(list, entry) {
  return [entry, ...list.filter((e) => e.id !== entry.id)].slice(0, LIBRARY_LIMIT);
}

export function removeEntry(list, id, completedAt) {
  return list.filter((e) => !(e.id === id && e.completedAt === completedAt));
}

const TEXT_FIELDS = ['id', 'title', 'thumbnail', 'formatLabel', 'outputDir'];

const isEntry = (e) =>
  e !== null &&
  typeof e === 'object' &&
  TEXT_FIELDS.every((k) => typeof e[k] === 'string') &&
  typeof e.completedAt === 'number' &&
  Number.isFinite(e.completedAt);

// A stored list is whatever was in storage: anything but an array of well-formed entries would
// break the card, so only those entries are kept.
export function sanitizeLibrary(value) {
  if (!Array.isArray(value)) return [];
  return value.filter(isEntry).slice(0, LIBRARY_LIMIT);
}
