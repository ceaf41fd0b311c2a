// The page's only way to the back end: commands with JSON arguments, events, and the desktop's
// page facilities. Every rejection carries the bare error text, never an Error object.

const pending = new Map();
const listeners = new Map(); // event name -> Map(listener id -> handler)
// Starts anywhere: after a reload, replies still owed to the page before it must not match
// this page's calls.
let nextId = 1 + Math.floor(Math.random() * 2 ** 32);

// A lone surrogate (half of a pair, as a paste or an input method can leave in a field) would be
// written as "\ud800", which the back end's reader refuses: each becomes U+FFFD instead.
const LONE_SURROGATE = /\p{Surrogate}/gu;
const wellFormed = (_key, value) =>
  typeof value === 'string' ? value.replace(LONE_SURROGATE, '\uFFFD') : value;

function messageText(id, cmd, args) {
  return JSON.stringify({ id, cmd, args }, wellFormed);
}

function transport() {
  const native = typeof window !== 'undefined' && window.webkit?.messageHandlers?.kivo;
  if (native) return (text) => native.postMessage(text);
  if (typeof window !== 'undefined' && typeof window.__kivoFakeTransport === 'function') {
    return window.__kivoFakeTransport;
  }
  return null;
}

function receive(text) {
  let message;
  try {
    message = typeof text === 'string' ? JSON.parse(text) : text;
  } catch {
    return;
  }
  if (message.kind === 'reply') {
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if ('err' in message) call.reject(String(message.err));
    else call.resolve(message.ok ?? null);
  } else if (message.kind === 'event') {
    const handlers = listeners.get(message.event);
    if (!handlers) return;
    for (const handler of [...handlers.values()]) {
      try {
        handler({ event: message.event, payload: message.payload });
      } catch (e) {
        console.error(e);
      }
    }
  }
}

if (typeof window !== 'undefined') {
  window.__kivoBridge = { receive };
}

export function invoke(cmd, args = {}) {
  return new Promise((resolve, reject) => {
    const send = transport();
    if (!send) {
      reject('bridge unavailable');
      return;
    }
    const id = nextId++;
    pending.set(id, { resolve, reject });
    try {
      send(messageText(id, cmd, args));
    } catch (e) {
      pending.delete(id);
      reject(String(e?.message ?? e));
    }
  });
}

// Resolves to a function that stops listening; calling it more than once does nothing more.
export async function listen(event, handler) {
  const id = await invoke('plugin:event|listen', { event });
  if (!listeners.has(event)) listeners.set(event, new Map());
  listeners.get(event).set(id, handler);
  let done = false;
  return () => {
    if (done) return;
    done = true;
    listeners.get(event)?.delete(id);
    invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
  };
}

export function downloadDir() {
  return invoke('plugin:path|resolve_directory', { directory: 'Download' });
}

// The chosen folder's path, or null when the dialog is cancelled.
export function openFolderDialog(defaultPath) {
  const options = { directory: true, multiple: false };
  if (defaultPath) options.defaultPath = defaultPath;
  return invoke('plugin:dialog|open', { options });
}

export function readClipboardText() {
  return invoke('plugin:clipboard-manager|read_text');
}

export function isPermissionGranted() {
  return invoke('plugin:notification|is_permission_granted');
}

export function requestPermission() {
  return invoke('plugin:notification|request_permission');
}

// Takes {title, body}, or a bare title.
export function sendNotification(options) {
  const { title, body } = typeof options === 'string' ? { title: options } : options;
  return invoke('plugin:notification|notify', { options: { title, body } });
}
