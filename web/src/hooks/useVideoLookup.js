import { useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge.js';
import { isWebLink, normalizeUrl } from '../lib/links.js';

export const LOOKUP_DELAY_MS = 500;

// Looks the link up 500 ms after its text settles. Only the answer to the latest lookup applies:
// a slow answer for an earlier link would otherwise pair that video with the current address.
export function useVideoLookup({ urlText, binariesReady, setErrorText }) {
  const [videoInfo, setVideoInfo] = useState(null);
  const [infoLoading, setInfoLoading] = useState(false);
  const generation = useRef(0);

  /* eslint-disable react-hooks/set-state-in-effect -- One effect owns each lookup: it clears
     the info of a text that is no link, or marks the lookup pending as it starts the timer, and
     its cleanup ends the mark. Set during render instead, the mark would come before the
     previous lookup's cleanup, which would then clear it. */
  useEffect(() => {
    const mine = ++generation.current;
    if (binariesReady !== true) return undefined;
    const text = urlText.trim();
    if (!text || !isWebLink(text)) {
      setVideoInfo(null);
      return undefined;
    }
    setInfoLoading(true);
    setErrorText(null);
    const timer = setTimeout(() => {
      const current = () => generation.current === mine;
      invoke('get_video_info', { url: normalizeUrl(text) }).then(
        (info) => {
          if (!current()) return;
          setVideoInfo(info && typeof info === 'object' ? info : null);
          setInfoLoading(false);
        },
        (err) => {
          if (!current()) return;
          setErrorText(String(err));
          setVideoInfo(null);
          setInfoLoading(false);
        },
      );
    }, LOOKUP_DELAY_MS);
    return () => {
      clearTimeout(timer);
      setInfoLoading(false);
    };
  }, [urlText, binariesReady, setErrorText]);
  /* eslint-enable react-hooks/set-state-in-effect */

  return { videoInfo, setVideoInfo, infoLoading };
}
