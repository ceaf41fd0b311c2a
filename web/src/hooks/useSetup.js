import { useCallback, useState } from 'react';
import { invoke } from '../bridge.js';

const PREPARING = { step: 'init', percent: 0, downloaded_mb: 0, total_mb: 0, message: '준비 중...' };

// Whether the tools are in place, and the first-run installation with its progress.
export function useSetup() {
  const [binariesReady, setBinariesReady] = useState(null);
  const [setupRunning, setSetupRunning] = useState(false);
  const [setupProgress, setSetupProgress] = useState(null);
  const [setupError, setSetupError] = useState(null);

  // Once ready the main screen stays: a late answer of the check must not take it back.
  const checkBinaries = useCallback(() => {
    invoke('check_binaries_ready').then(
      (ready) => setBinariesReady((current) => (current === true ? true : ready === true)),
      () => setBinariesReady((current) => (current === true ? true : false)),
    );
  }, []);

  const onSetupProgress = useCallback((payload) => {
    if (payload && typeof payload === 'object') setSetupProgress(payload);
  }, []);

  const startSetup = useCallback(async () => {
    setSetupRunning(true);
    setSetupError(null);
    setSetupProgress({ ...PREPARING });
    try {
      await invoke('setup_binaries');
      setBinariesReady(true);
    } catch (err) {
      setSetupError(String(err));
    }
    setSetupRunning(false);
  }, []);

  return {
    binariesReady,
    setupRunning,
    setupProgress,
    setupError,
    checkBinaries,
    onSetupProgress,
    startSetup,
  };
}
