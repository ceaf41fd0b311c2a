// Which texts count as video links, and the form a link is sent in.

// Matched as plain substrings, in this order: one or two names per supported site.
export const SUPPORTED_DOMAINS = [
  'youtube.com',
  'youtu.be',
  'tiktok.com',
  'instagram.com',
  'twitter.com',
  'x.com',
  'fb.watch',
  'facebook.com',
  'vimeo.com',
  'twitch.tv',
  'sooplive.com',
  'sooplive.co.kr',
  'afreecatv.com',
  'tv.naver.com',
  'tv.kakao.com',
  'dailymotion.com',
  'reddit.com',
  'bilibili.com',
  'soundcloud.com',
  'streamable.com',
];

const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const RUN = `[^\\s'"<>]*`;

// For the clipboard and dropped data only; typed text is not held to it.
export const supportedLinkPattern = new RegExp(
  `https?://${RUN}(?:${SUPPORTED_DOMAINS.map(escape).join('|')})${RUN}`,
  'i',
);

// Gates the lookup, for any site.
export const webLinkPattern = /^https?:\/\/\S+/i;

export function findSupportedLink(text) {
  if (typeof text !== 'string') return null;
  const m = supportedLinkPattern.exec(text);
  return m ? m[0] : null;
}

export function isWebLink(text) {
  return webLinkPattern.test(text);
}

// SOOP serves the same videos under its Korean domain, which the engine knows.
export function normalizeUrl(text) {
  return text.trim().replace(/sooplive\.com/gi, 'sooplive.co.kr');
}
