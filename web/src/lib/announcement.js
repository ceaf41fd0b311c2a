// Which announcement is shown, and the list of dismissed ones.

const dateOf = (text) => (typeof text === 'string' && text ? Date.parse(text) : NaN);

export function shouldShowAnnouncement(announcement, dismissed, now = Date.now()) {
  if (!announcement || typeof announcement !== 'object') return false;
  if (typeof announcement.id !== 'string' || !announcement.id) return false;
  const from = dateOf(announcement.show_from);
  if (!Number.isNaN(from) && from > now) return false;
  const until = dateOf(announcement.show_until);
  if (!Number.isNaN(until) && until < now) return false;
  return !dismissed.includes(announcement.id);
}

export function sanitizeDismissed(value) {
  return Array.isArray(value) ? value.filter((id) => typeof id === 'string') : [];
}

export function withDismissed(list, id) {
  return list.includes(id) ? list : [...list, id];
}

// Remote addresses that may be shown as a picture.
export function isWebAddress(text) {
  return typeof text === 'string' && /^https?:\/\/\S+$/i.test(text.trim());
}
