import { useCallback, useEffect, useEffectEvent, useMemo, useRef, useState } from 'react';
import { invoke, sendNotification } from '../bridge.js';
import { asText } from '../lib/format.js';
import * as steps from '../lib/jobs.js';
import { buildDownloadOptions, buildShortsOptions } from '../lib/options.js';

export const CANCELLED_TEXT = '사용자가 취소함';
const CANCEL_QUESTION = '진행 중인 다운로드를 취소하시겠습니까?\n받던 임시 파일은 자동 정리됩니다.';

// The in-memory job queue and its actions; useQueueRunner sends the jobs to the back end.
export function useQueue({ setErrorText }) {
  const [queue, setQueue] = useState([]);
  // Job id -> the answer of its confirmed cancel: true once `cancel_download` has stopped the
  // job's process, false when it failed or found nothing to stop.
  const cancelledJobIdsRef = useRef(new Map());
  const startingJobIdRef = useRef(null);

  const enqueue = useCallback((job) => setQueue((q) => [...q, job]), []);
  const retry = useCallback((id) => setQueue((q) => steps.retryJob(q, id)), []);
  const remove = useCallback((id) => setQueue((q) => steps.removeJob(q, id)), []);
  const clearFinished = useCallback(() => setQueue(steps.clearFinished), []);

  const onProgress = useCallback((payload) => {
    if (payload && typeof payload === 'object') setQueue((q) => steps.applyProgress(q, payload));
  }, []);

  const cancel = useCallback(
    (id) => {
      if (!window.confirm(CANCEL_QUESTION)) return;
      // A cancel that stopped nothing (as during a GIF conversion) leaves the job running: its
      // later failure is then its own, not the user's.
      const stopped = invoke('cancel_download').then(
        (answer) => answer === true,
        (err) => {
          setErrorText(String(err));
          return false;
        },
      );
      const marks = cancelledJobIdsRef.current;
      marks.set(id, stopped);
      stopped.then((yes) => {
        if (!yes && marks.get(id) === stopped) marks.delete(id);
      });
    },
    [setErrorText],
  );

  const anyDownloading = steps.isDownloading(queue);
  const counts = useMemo(() => steps.queueCounts(queue), [queue]);

  return {
    queue,
    setQueue,
    anyDownloading,
    ...counts,
    enqueue,
    retry,
    remove,
    clearFinished,
    cancel,
    onProgress,
    cancelledJobIdsRef,
    startingJobIdRef,
  };
}

function notifyDone(title) {
  try {
    Promise.resolve(sendNotification({ title: '다운로드 완료', body: title })).catch(() => {});
  } catch {
    // A missing notification is no reason to fail the job.
  }
}

// Starts the first pending job whenever none is downloading; one job at a time.
export function useQueueRunner({ queue, setQueue, anyDownloading, cancelledJobIdsRef, startingJobIdRef }, onCompleted) {
  const completed = useEffectEvent(onCompleted);

  useEffect(() => {
    const job = steps.nextJobToStart(queue);
    if (!job || job.id === startingJobIdRef.current) return;
    startingJobIdRef.current = job.id;
    setQueue((q) => steps.markDownloading(q, job.id));
    let call;
    try {
      call = job.shorts
        ? invoke('generate_shorts', { opts: buildShortsOptions(job) })
        : invoke('download_video', { opts: buildDownloadOptions(job) });
    } catch (err) {
      call = Promise.reject(String(err?.message ?? err));
    }
    // The success path runs apart from the failure path: nothing after the download itself
    // (library storage, the notification) may turn a finished job into a failed one.
    call.then(
      () => {
        cancelledJobIdsRef.current.delete(job.id);
        setQueue((q) => steps.markCompleted(q, job.id));
        startingJobIdRef.current = null;
        try {
          completed(job);
        } catch {
          // The job is done whatever its record does.
        }
        notifyDone(asText(job.info?.title));
      },
      async (err) => {
        // A failure that arrives before its cancel's answer waits for it.
        const cancel = cancelledJobIdsRef.current.get(job.id);
        const cancelled = cancel !== undefined && (await cancel);
        cancelledJobIdsRef.current.delete(job.id);
        setQueue((q) => steps.markFailed(q, job.id, cancelled ? CANCELLED_TEXT : String(err)));
        startingJobIdRef.current = null;
      },
    );
  }, [queue, anyDownloading, setQueue, cancelledJobIdsRef, startingJobIdRef]);
}
