import { useCallback, useState } from 'react';
import { invoke } from '../bridge.js';
import { sanitizeDismissed, shouldShowAnnouncement, withDismissed } from '../lib/announcement.js';
import { readJson, writeJson } from '../lib/storage.js';

const readDismissed = () => sanitizeDismissed(readJson('dismissedAnnouncements'));

// The publisher's announcement, shown once: every way of closing it dismisses it for good.
export function useAnnouncement({ setErrorText }) {
  const [announcement, setAnnouncement] = useState(null);

  const fetchAnnouncement = useCallback(() => {
    invoke('fetch_announcement').then((answer) => {
      if (shouldShowAnnouncement(answer, readDismissed(), Date.now())) setAnnouncement(answer);
    }, () => {});
  }, []);

  const dismiss = useCallback(() => {
    if (!announcement) return;
    const list = readDismissed();
    if (!list.includes(announcement.id)) writeJson('dismissedAnnouncements', withDismissed(list, announcement.id));
    setAnnouncement(null);
  }, [announcement]);

  const openLink = useCallback(() => {
    const url = announcement?.link_url;
    if (typeof url === 'string' && url) {
      invoke('open_url', { url }).catch((err) => setErrorText(String(err)));
    }
    dismiss();
  }, [announcement, dismiss, setErrorText]);

  return { announcement, fetchAnnouncement, dismiss, openLink };
}
