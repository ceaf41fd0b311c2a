// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  applyProgress,
  clearFinished,
  createJob,
  markCompleted,
  markDownloading,
  markFailed,
  newJobId,
  nextJobToStart,
  queueCounts,
  removeJob,
  retryJob,
} from './jobs.js';

const j = (id, status, extra = {}) => ({ id, status, ...extra });

describe('newJobId', () => {
  it('takes a random UUID when the platform offers one', () => {
    expect(newJobId({ randomUUID: () => 'uuid-1' })).toBe('uuid-1');
  });

  it('falls back to random base-36 digits and the time', () => {
    const id = newJobId(null, 1_700_000_000_000);
    expect(id).toMatch(/^[0-9a-z]+$/);
    expect(id.endsWith((1_700_000_000_000).toString(36))).toBe(true);
    expect(newJobId(null)).not.toBe(newJobId(null));
  });
});

describe('createJob', () => {
  it('lays the fields out in order and copies the settings', () => {
    const adv = { sponsorblock: true };
    const shorts = { count: 3, duration: 30, cropMode: 'center' };
    const job = createJob({
      id: 'a',
      url: 'u',
      info: { title: 't' },
      formatLabel: 'l',
      formatId: 'mp4-720',
      outputDir: '/o',
      adv,
      shorts,
    });
    expect(Object.keys(job)).toEqual([
      'id', 'url', 'info', 'formatLabel', 'formatId', 'outputDir', 'adv', 'shorts', 'status',
    ]);
    expect(job.status).toBe('pending');
    adv.sponsorblock = false;
    shorts.count = 10;
    expect(job.adv.sponsorblock).toBe(true);
    expect(job.shorts.count).toBe(3);
    expect('shorts' in createJob({ id: 'b', adv })).toBe(false);
  });
});

describe('queue steps', () => {
  it('starts the first pending job only while none downloads', () => {
    expect(nextJobToStart([j('a', 'completed'), j('b', 'pending'), j('c', 'pending')]).id).toBe('b');
    expect(nextJobToStart([j('a', 'pending'), j('b', 'downloading')])).toBeNull();
    expect(nextJobToStart([j('a', 'failed')])).toBeNull();
    expect(nextJobToStart([])).toBeNull();
  });

  it('runs a job through downloading, progress and completion', () => {
    let q = [j('a', 'pending'), j('b', 'pending')];
    q = markDownloading(q, 'a');
    q = applyProgress(q, { percent: 40, status: 'downloading' });
    expect(q[0].progress.percent).toBe(40);
    expect(q[1].progress).toBeUndefined();
    q = markCompleted(q, 'a');
    expect(q[0]).toMatchObject({
      status: 'completed',
      progress: { percent: 100, speed: '', eta: '', total_size: '', status: 'finished', message: '완료' },
    });
  });

  it('leaves the queue as it is for progress while nothing downloads', () => {
    const q = [j('a', 'pending')];
    expect(applyProgress(q, { percent: 1 })).toBe(q);
  });

  it('retries a failed job in its place without error or progress', () => {
    const q = retryJob(
      [j('a', 'pending'), j('b', 'failed', { error: 'x', progress: { percent: 3 } })],
      'b',
    );
    expect(q[1]).toEqual({ id: 'b', status: 'pending' });
    expect(retryJob([j('c', 'completed')], 'c')[0].status).toBe('completed');
  });

  it('removes any job but the downloading one, and clears finished ones', () => {
    const q = [j('a', 'pending'), j('b', 'downloading'), j('c', 'completed'), j('d', 'failed')];
    expect(removeJob(q, 'a').map((x) => x.id)).toEqual(['b', 'c', 'd']);
    expect(removeJob(q, 'b')).toHaveLength(4);
    expect(clearFinished(q).map((x) => x.id)).toEqual(['a', 'b']);
    expect(queueCounts(q)).toEqual({ completedCount: 1, finishedCount: 2 });
    expect(markFailed(q, 'b', 'e')[1]).toEqual({ id: 'b', status: 'failed', error: 'e' });
  });
});
