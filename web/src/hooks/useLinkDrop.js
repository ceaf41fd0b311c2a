import { useEffect, useEffectEvent, useState } from 'react';
import { findSupportedLink } from '../lib/links.js';

// Link dropping for the whole window. The web view would navigate to anything dropped where the
// page does not take it, so every drop is stopped, on every screen; only while `enabled` (the
// main screen) is a drop read as a link. The enter/leave count tells when a drag has left the
// window, where no leave event on the page root may come.
export function useLinkDrop({ enabled, onLink, onReject }) {
  const [dragOver, setDragOver] = useState(false);
  const latest = useEffectEvent(() => ({ enabled, onLink, onReject }));

  useEffect(() => {
    let depth = 0;
    const isPageRoot = (target) => target === document.documentElement || target === document.body;
    const onEnter = () => {
      depth += 1;
    };
    const onOver = (e) => {
      e.preventDefault();
      if (latest().enabled) setDragOver(true);
    };
    const onLeave = (e) => {
      if (depth > 0) {
        depth -= 1;
        if (depth === 0) setDragOver(false);
      } else if (isPageRoot(e.target)) {
        setDragOver(false);
      }
    };
    const onEnd = () => {
      depth = 0;
      setDragOver(false);
    };
    const onDrop = (e) => {
      e.preventDefault();
      onEnd();
      const { enabled: on, onLink: take, onReject: reject } = latest();
      if (!on) return;
      const data = e.dataTransfer;
      const text = data?.getData('text/uri-list') || data?.getData('text/plain') || '';
      if (!text) return;
      const link = findSupportedLink(text);
      if (link) take(link);
      else reject();
    };
    window.addEventListener('dragenter', onEnter);
    window.addEventListener('dragover', onOver);
    window.addEventListener('dragleave', onLeave);
    window.addEventListener('dragend', onEnd);
    window.addEventListener('drop', onDrop);
    return () => {
      window.removeEventListener('dragenter', onEnter);
      window.removeEventListener('dragover', onOver);
      window.removeEventListener('dragleave', onLeave);
      window.removeEventListener('dragend', onEnd);
      window.removeEventListener('drop', onDrop);
    };
  }, []);

  return enabled && dragOver;
}
