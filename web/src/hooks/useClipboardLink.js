import { useCallback, useEffect } from 'react';
import { readClipboardText } from '../bridge.js';
import { findSupportedLink } from '../lib/links.js';
import { useOnce } from './useOnce.js';

// Takes a supported link from the clipboard at start and whenever the window gains focus.
// `urlTextRef` holds the field's current text, so the listener installed at start compares
// against the text of the moment.
export function useClipboardLink({ urlTextRef, onLink }) {
  const pickUp = useCallback(async () => {
    let text;
    try {
      text = await readClipboardText();
    } catch {
      return;
    }
    const link = findSupportedLink(text);
    if (link && link !== urlTextRef.current.trim()) onLink(link);
  }, [urlTextRef, onLink]);

  useOnce(pickUp);
  useEffect(() => {
    window.addEventListener('focus', pickUp);
    return () => window.removeEventListener('focus', pickUp);
  }, [pickUp]);
}
