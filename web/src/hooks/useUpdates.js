import { useCallback, useState } from 'react';
import { invoke } from '../bridge.js';

export const BUSY_TEXT = '다운로드 중에는 업데이트할 수 없습니다';
export const DMG_NOTICE =
  '새 버전 DMG를 열었어요. 이 앱을 종료한 뒤, 열린 창에서 앱을 Applications 폴더로 끌어 교체해주세요.';

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// The application and download-engine updates: their checks, installs and progress text.
export function useUpdates({ anyDownloading, setErrorText }) {
  const [appUpdate, setAppUpdate] = useState(null);
  const [appUpdating, setAppUpdating] = useState(false);
  const [appUpdateNotice, setAppUpdateNotice] = useState(null);
  const [ytdlpUpdate, setYtdlpUpdate] = useState(null);
  const [ytdlpUpdating, setYtdlpUpdating] = useState(false);
  const [ytdlpUpdatedVersion, setYtdlpUpdatedVersion] = useState(null);
  const [updateProgressText, setUpdateProgressText] = useState('');

  const checkApp = useCallback(() => {
    invoke('check_app_update').then((info) => isRecord(info) && setAppUpdate(info), () => {});
  }, []);

  const checkEngine = useCallback(() => {
    invoke('check_yt_dlp_update').then((info) => isRecord(info) && setYtdlpUpdate(info), () => {});
  }, []);

  const onUpdateProgress = useCallback((text) => {
    if (typeof text === 'string') setUpdateProgressText(text);
  }, []);

  // Any answer but "dmg-opened" means the installer is taking over and this program ends, so
  // the banner stays busy.
  const startAppUpdate = useCallback(async () => {
    if (anyDownloading) {
      setErrorText(BUSY_TEXT);
      return;
    }
    setAppUpdating(true);
    setUpdateProgressText('준비 중...');
    setErrorText(null);
    try {
      const answer = await invoke('install_app_update');
      if (answer === 'dmg-opened') {
        setAppUpdating(false);
        setUpdateProgressText('');
        setAppUpdate((info) => ({ ...info, update_available: false }));
        setAppUpdateNotice(DMG_NOTICE);
      }
    } catch (err) {
      setErrorText(String(err));
      setAppUpdating(false);
      setUpdateProgressText('');
    }
  }, [anyDownloading, setErrorText]);

  const startEngineUpdate = useCallback(async () => {
    if (anyDownloading) {
      setErrorText(BUSY_TEXT);
      return;
    }
    setYtdlpUpdating(true);
    setUpdateProgressText('준비 중...');
    setErrorText(null);
    try {
      const answer = await invoke('update_yt_dlp');
      const version = typeof answer === 'string' ? answer : '';
      setYtdlpUpdatedVersion(version);
      setYtdlpUpdate({ current_version: version, latest_version: version, update_available: false });
      setUpdateProgressText('');
    } catch (err) {
      setErrorText(String(err));
      setUpdateProgressText('');
    }
    setYtdlpUpdating(false);
  }, [anyDownloading, setErrorText]);

  return {
    appUpdate,
    appUpdating,
    appUpdateNotice,
    closeAppUpdateNotice: useCallback(() => setAppUpdateNotice(null), []),
    ytdlpUpdate,
    ytdlpUpdating,
    ytdlpUpdatedVersion,
    closeYtdlpUpdatedNotice: useCallback(() => setYtdlpUpdatedVersion(null), []),
    updateProgressText,
    checkApp,
    checkEngine,
    onUpdateProgress,
    startAppUpdate,
    startEngineUpdate,
  };
}
