// Fixed texts of the page and the publisher's site in the header.

export const PRODUCT_NAME = 'Kivo 유튜브 다운로더';
// Set by the build from the project version.
export const APP_VERSION = __APP_VERSION__;

const env = import.meta.env ?? {};

export const PUBLISHER_SITE = Object.freeze({
  url: env.VITE_PUBLISHER_SITE_URL || 'https://dorvane.com',
  text: env.VITE_PUBLISHER_SITE_TEXT || 'Dorvane',
  title: env.VITE_PUBLISHER_SITE_TITLE || 'dorvane.com',
});
