// Texts that differ by the system the page runs on.

export const isMacUserAgent = (ua) => typeof ua === 'string' && ua.includes('Mac');

export const isMac = isMacUserAgent(typeof navigator === 'undefined' ? '' : navigator.userAgent);

export function toolFolderText(ua) {
  if (isMacUserAgent(ua)) return '~/Library/Application Support/com.dorvane.clipferry/binaries';
  if (typeof ua === 'string' && ua.includes('Windows')) {
    return '%LocalAppData%\\com.dorvane.clipferry\\binaries';
  }
  return '~/.local/share/com.dorvane.clipferry/binaries';
}
