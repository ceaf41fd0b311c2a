import { useCallback, useRef, useState } from 'react';
import { defaultAdvancedOptions, defaultShortsSettings, mergeSettings } from '../lib/options.js';
import { readFlag, readJson, readString, writeString } from '../lib/storage.js';

// The stored choices: save folder, advanced options, shorts settings, advanced card state.
export function useSettings() {
  const [outputDir, setOutputDirState] = useState(() => readString('outputDir') ?? '');
  const outputDirRef = useRef(outputDir);
  const [adv, setAdv] = useState(() => mergeSettings(readJson('adv'), defaultAdvancedOptions));
  const [advOpen, setAdvOpen] = useState(() => readFlag('advOpen'));
  const [shorts, setShorts] = useState(() =>
    mergeSettings(readJson('shorts'), defaultShortsSettings),
  );

  const chooseOutputDir = useCallback((dir) => {
    outputDirRef.current = dir;
    setOutputDirState(dir);
    writeString('outputDir', dir);
  }, []);

  // The Download folder arrives late: it must not replace a folder picked meanwhile.
  const offerDefaultOutputDir = useCallback(
    (dir) => {
      if (typeof dir !== 'string' || !dir || outputDirRef.current) return;
      chooseOutputDir(dir);
    },
    [chooseOutputDir],
  );

  const setAdvField = useCallback((field, value) => {
    setAdv((current) => ({ ...current, [field]: value }));
  }, []);
  const setShortsField = useCallback((field, value) => {
    setShorts((current) => ({ ...current, [field]: value }));
  }, []);
  const toggleAdvOpen = useCallback(() => setAdvOpen((open) => !open), []);

  return {
    outputDir,
    chooseOutputDir,
    offerDefaultOutputDir,
    adv,
    setAdvField,
    advOpen,
    toggleAdvOpen,
    shorts,
    setShortsField,
  };
}
