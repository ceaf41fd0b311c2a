import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import {
  downloadDir,
  invoke,
  isPermissionGranted,
  openFolderDialog,
  requestPermission,
} from './bridge.js';
import { AdvancedCard } from './components/AdvancedCard.jsx';
import { FormatCard, QualityCard, ShortsCard } from './components/FormatCards.jsx';
import { Header } from './components/Header.jsx';
import { LibraryCard } from './components/LibraryCard.jsx';
import { LinkCard } from './components/LinkCard.jsx';
import { AnnouncementDialog, DropOverlay } from './components/Overlays.jsx';
import { QueueCard } from './components/QueueCard.jsx';
import { SaveFolderCard } from './components/SaveFolderCard.jsx';
import { CheckingScreen, SetupCard } from './components/SetupScreens.jsx';
import { AppUpdateBanner, EngineUpdateBanner, Notice } from './components/UpdateBanners.jsx';
import { VideoCard } from './components/VideoCard.jsx';
import { useAnnouncement } from './hooks/useAnnouncement.js';
import { useBackendEvent } from './hooks/useBackendEvent.js';
import { useClipboardLink } from './hooks/useClipboardLink.js';
import { useLibrary } from './hooks/useLibrary.js';
import { useLinkDrop } from './hooks/useLinkDrop.js';
import { useOnce } from './hooks/useOnce.js';
import { useQueue, useQueueRunner } from './hooks/useQueue.js';
import { useSettings } from './hooks/useSettings.js';
import { useSetup } from './hooks/useSetup.js';
import { useStoredValue } from './hooks/useStoredValue.js';
import { useUpdates } from './hooks/useUpdates.js';
import { useVideoLookup } from './hooks/useVideoLookup.js';
import { asText, makeFormatLabel } from './lib/format.js';
import { createJob, newJobId } from './lib/jobs.js';
import { normalizeUrl } from './lib/links.js';
import { formatIdOf } from './lib/options.js';
import { isMac, toolFolderText } from './lib/platform.js';

const NOT_A_LINK = '지원하는 동영상 링크가 아닙니다';

function askNotificationPermission() {
  isPermissionGranted()
    .then((granted) => (granted ? null : requestPermission()))
    .catch(() => {});
}

export default function App() {
  const [errorText, setErrorText] = useState(null);
  const [urlText, setUrlText] = useState('');
  // The clipboard check compares a found link with the field's text of that moment.
  const urlTextRef = useRef(urlText);
  useLayoutEffect(() => {
    urlTextRef.current = urlText;
  });
  const [formatKind, setFormatKind] = useState('mp4');
  const [quality, setQuality] = useState('1080');

  const settings = useSettings();
  const setup = useSetup();
  const library = useLibrary();
  const queue = useQueue({ setErrorText });
  const updates = useUpdates({ anyDownloading: queue.anyDownloading, setErrorText });
  const notice = useAnnouncement({ setErrorText });
  const ready = setup.binariesReady;
  // The main screen opens without the errors of the screens before it: cleared in the render
  // that shows it, so that they are never painted there first.
  const [readySeen, setReadySeen] = useState(ready);
  if (ready !== readySeen) {
    setReadySeen(ready);
    if (ready === true) setErrorText(null);
  }

  const takeLink = useCallback((link) => {
    setUrlText(link);
    setErrorText(null);
  }, []);

  // Start-up effects, in the order they run after the first render.
  useStoredValue('shorts', JSON.stringify(settings.shorts));
  useOnce(setup.checkBinaries);
  useBackendEvent('setup-progress', setup.onSetupProgress);
  useStoredValue('adv', JSON.stringify(settings.adv));
  useStoredValue('advOpen', settings.advOpen ? '1' : '0');
  useStoredValue('libOpen', library.libOpen ? '1' : '0');
  useClipboardLink({ urlTextRef, onLink: takeLink });
  useOnce(() => {
    if (!settings.outputDir) downloadDir().then(settings.offerDefaultOutputDir, () => {});
  });
  useOnce(askNotificationPermission);
  const lookup = useVideoLookup({ urlText, binariesReady: ready, setErrorText });
  const { checkEngine } = updates;
  useEffect(() => {
    if (ready === true) checkEngine();
  }, [ready, checkEngine]);
  useOnce(updates.checkApp);
  const { fetchAnnouncement } = notice;
  useEffect(() => {
    if (ready === true) fetchAnnouncement();
  }, [ready, fetchAnnouncement]);
  useBackendEvent('update-progress', updates.onUpdateProgress);
  useBackendEvent('download-progress', queue.onProgress);
  useQueueRunner(queue, library.addToLibrary);

  const dragOver = useLinkDrop({
    enabled: ready === true,
    onLink: takeLink,
    onReject: useCallback(() => setErrorText(NOT_A_LINK), []),
  });

  const formatId = useMemo(() => formatIdOf(formatKind, quality), [formatKind, quality]);
  const { videoInfo, setVideoInfo, infoLoading } = lookup;

  const openFolder = useCallback((path) => {
    invoke('open_folder', { path }).catch((err) => setErrorText(String(err)));
  }, []);

  const pickOutputDir = () => {
    openFolderDialog(settings.outputDir || undefined).then(
      (path) => {
        if (typeof path === 'string' && path) settings.chooseOutputDir(path);
      },
      (err) => setErrorText(String(err)),
    );
  };

  const enqueueJob = () => {
    if (!urlText.trim()) return setErrorText('URL을 입력해주세요');
    if (!settings.outputDir) return setErrorText('저장 폴더를 선택해주세요');
    if (!videoInfo) return setErrorText('영상 정보를 먼저 불러오세요');
    queue.enqueue(
      createJob({
        id: newJobId(),
        url: normalizeUrl(urlText),
        info: videoInfo,
        formatLabel: makeFormatLabel(formatKind, quality, settings.shorts),
        formatId,
        outputDir: settings.outputDir,
        adv: settings.adv,
        shorts: formatKind === 'shorts' ? settings.shorts : undefined,
      }),
    );
    setUrlText('');
    setVideoInfo(null);
    setErrorText(null);
    return undefined;
  };

  if (ready === null) return <CheckingScreen />;

  const appBanner = (onMain) => (
    <AppUpdateBanner
      info={updates.appUpdate}
      updating={updates.appUpdating}
      progressText={updates.updateProgressText}
      disabled={updates.appUpdating || (onMain && queue.anyDownloading)}
      engineRemark={onMain && updates.ytdlpUpdate?.update_available === true}
      isMac={isMac}
      onStart={updates.startAppUpdate}
    />
  );
  const dmgNotice = updates.appUpdateNotice && (
    <Notice
      icon="📦"
      title="새 버전 설치 준비됨"
      sub={updates.appUpdateNotice}
      onClose={updates.closeAppUpdateNotice}
    />
  );

  if (ready === false) {
    return (
      <div className="app">
        <Header />
        {appBanner(false)}
        {dmgNotice}
        <SetupCard
          toolFolder={toolFolderText(navigator.userAgent)}
          setupRunning={setup.setupRunning}
          setupProgress={setup.setupProgress}
          setupError={setup.setupError}
          onStart={setup.startSetup}
        />
      </div>
    );
  }

  const appBannerShown = updates.appUpdate?.update_available === true;
  const engineBannerShown =
    !appBannerShown && updates.ytdlpUpdate?.update_available === true && !updates.ytdlpUpdatedVersion;

  return (
    <div className={`app${dragOver ? ' drag-over' : ''}`}>
      <Header showSiteLink />
      {appBanner(true)}
      {engineBannerShown && (
        <EngineUpdateBanner
          info={updates.ytdlpUpdate}
          updating={updates.ytdlpUpdating}
          progressText={updates.updateProgressText}
          disabled={updates.ytdlpUpdating || queue.anyDownloading}
          onStart={updates.startEngineUpdate}
        />
      )}
      {dmgNotice}
      {updates.ytdlpUpdatedVersion && (
        <Notice
          icon="✅"
          title="업데이트 완료"
          sub={
            <>
              현재 버전: <b>{asText(updates.ytdlpUpdatedVersion)}</b>
            </>
          }
          onClose={updates.closeYtdlpUpdatedNotice}
        />
      )}
      <LinkCard urlText={urlText} infoLoading={infoLoading} onChange={setUrlText} />
      {videoInfo && <VideoCard info={videoInfo} />}
      <FormatCard
        formatKind={formatKind}
        onKind={setFormatKind}
        adv={settings.adv}
        setAdvField={settings.setAdvField}
      />
      {(formatKind === 'mp4' || formatKind === 'premiere') && (
        <QualityCard quality={quality} onQuality={setQuality} />
      )}
      {formatKind === 'shorts' && (
        <ShortsCard
          shorts={settings.shorts}
          setShortsField={settings.setShortsField}
          videoInfo={videoInfo}
        />
      )}
      <AdvancedCard
        adv={settings.adv}
        setAdvField={settings.setAdvField}
        open={settings.advOpen}
        onToggle={settings.toggleAdvOpen}
        formatKind={formatKind}
        videoInfo={videoInfo}
      />
      <SaveFolderCard
        outputDir={settings.outputDir}
        onPick={pickOutputDir}
        onOpen={() => openFolder(settings.outputDir)}
      />
      {errorText !== null && <div className="error">⚠ {errorText}</div>}
      <button
        type="button"
        className="btn btn-download start-button"
        disabled={!urlText || !settings.outputDir || !videoInfo || infoLoading}
        onClick={enqueueJob}
      >
        {queue.anyDownloading ? '⊕ 큐에 추가' : '⬇ 다운로드 시작'}
      </button>
      {queue.queue.length > 0 && (
        <QueueCard
          queue={queue.queue}
          completedCount={queue.completedCount}
          finishedCount={queue.finishedCount}
          onClearFinished={queue.clearFinished}
          onOpenFolder={openFolder}
          onRetry={queue.retry}
          onCancel={queue.cancel}
          onRemove={queue.remove}
        />
      )}
      {library.library.length > 0 && (
        <LibraryCard
          library={library.library}
          open={library.libOpen}
          onToggle={library.toggleLibOpen}
          onOpenFolder={openFolder}
          onRemove={library.removeLibraryEntry}
          onClear={library.clearLibrary}
        />
      )}
      {dragOver && <DropOverlay />}
      {notice.announcement && (
        <AnnouncementDialog
          announcement={notice.announcement}
          onDismiss={notice.dismiss}
          onOpenLink={notice.openLink}
        />
      )}
    </div>
  );
}
