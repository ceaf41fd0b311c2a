import { useState } from 'react';

// A remote picture that may fail to load (gone, blocked, offline): it then takes no room rather
// than showing a broken-image box.
export function Thumbnail({ src, className }) {
  const [failed, setFailed] = useState(null);
  if (!src || failed === src) return null;
  return <img className={className} src={src} alt="" onError={() => setFailed(src)} />;
}
