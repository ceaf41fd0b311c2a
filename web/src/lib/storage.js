// The page's local storage. Reading never throws; a write that fails (storage full or refused)
// reports false and leaves the page's state alone.

function store() {
  try {
    return window.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readString(key) {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

// The parsed value, or undefined when absent or not JSON.
export function readJson(key) {
  const text = readString(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export const readFlag = (key) => readString(key) === '1';

export function writeString(key, value) {
  try {
    store().setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function writeJson(key, value) {
  let text;
  try {
    text = JSON.stringify(value);
  } catch {
    return false;
  }
  return writeString(key, text);
}

export function removeKey(key) {
  try {
    store().removeItem(key);
    return true;
  } catch {
    return false;
  }
}
