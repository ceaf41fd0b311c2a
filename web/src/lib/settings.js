// Fixed texts of the page and the publisher's site in the header.

export const PRODUCT_NAME = 'Kivo 유튜브 다운로더';
export const APP_VERSION = '1.0.2';

const env = import.meta.env ?? {};

export const PUBLISHER_SITE = Object.freeze({
  url: env.VITE_PUBLISHER_SITE_URL || 'https://dorvane.com',
  text: env.VITE_PUBLISHER_SITE_TEXT || 'Dorvane',
  title: env.VITE_PUBLISHER_SITE_TITLE || 'dorvane.com',
});
