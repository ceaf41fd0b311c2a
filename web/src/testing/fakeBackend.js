// A scriptable stand-in for the desktop side of the bridge, for page tests in jsdom and in a
// browser. It must stay self-contained: the browser tests inject its source text before the page
// loads, so it may use nothing outside its own body.
export function installFakeBackend(win) {
  const COMMANDS = [
    'open_url', 'open_folder', 'get_video_info', 'download_video', 'generate_shorts',
    'cancel_download', 'check_binaries_ready', 'setup_binaries', 'check_yt_dlp_update',
    'update_yt_dlp', 'check_app_update', 'install_app_update', 'fetch_announcement',
  ];
  const calls = [];
  const handlers = new Map();
  const held = new Map();
  const listeners = new Map(); // event id -> event name
  let nextEventId = 1;

  const defaults = {
    'plugin:event|listen': (args) => {
      const id = nextEventId++;
      listeners.set(id, args.event);
      return id;
    },
    'plugin:event|unlisten': (args) => {
      listeners.delete(args.eventId);
      return null;
    },
    'plugin:path|resolve_directory': () => '/home/kivo/Downloads',
    'plugin:dialog|open': () => null,
    'plugin:clipboard-manager|read_text': () => '',
    'plugin:notification|is_permission_granted': () => true,
    'plugin:notification|request_permission': () => 'granted',
    'plugin:notification|notify': () => null,
    check_binaries_ready: () => true,
    check_app_update: () => ({
      current_version: '1.0.2',
      latest_version: '1.0.2',
      update_available: false,
      release_notes_url: '',
    }),
    check_yt_dlp_update: () => ({
      current_version: '2023.03.04',
      latest_version: '2023.03.04',
      update_available: false,
    }),
    fetch_announcement: () => null,
    cancel_download: () => true,
    open_folder: () => null,
    open_url: () => null,
  };

  function deliver(message) {
    win.__kivoBridge.receive(JSON.stringify(message));
  }

  function answer(cmd, args, call) {
    const handler = handlers.has(cmd) ? handlers.get(cmd) : defaults[cmd];
    if (handler === undefined) {
      throw COMMANDS.includes(cmd)
        ? `아직 지원하지 않는 명령입니다: ${cmd}`
        : `Command ${cmd} not found`;
    }
    return typeof handler === 'function' ? handler(args, call) : handler;
  }

  function transport(text) {
    const { id, cmd, args } = JSON.parse(text);
    const call = { id, cmd, args: args ?? {} };
    calls.push(call);
    let result;
    if (held.has(cmd)) {
      result = new Promise((resolve, reject) => {
        Object.assign(call, {
          resolve: (value) => { call.settled = true; resolve(value); },
          reject: (err) => { call.settled = true; reject(err); },
          settled: false,
        });
      });
      held.get(cmd).push(call);
    } else {
      try {
        result = Promise.resolve(answer(cmd, call.args, call));
      } catch (e) {
        result = Promise.reject(e);
      }
    }
    result.then(
      (ok) => deliver({ kind: 'reply', id, ok: ok === undefined ? null : ok }),
      (err) => deliver({ kind: 'reply', id, err: typeof err === 'string' ? err : String(err?.message ?? err) }),
    );
  }

  const fake = {
    calls,
    // Arguments of every call of one command, in call order.
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    commands: () => calls.map((c) => c.cmd),
    // A value, or a function of (args, call) returning a value or a promise; a thrown text or a
    // rejection becomes the command's error text.
    handle(cmd, handler) {
      handlers.set(cmd, handler);
      return fake;
    },
    answer(cmd, value) {
      return fake.handle(cmd, () => value);
    },
    fail(cmd, text) {
      return fake.handle(cmd, () => { throw text; });
    },
    // Calls of `cmd` stay pending until the test settles them through held(cmd).
    hold(cmd) {
      if (!held.has(cmd)) held.set(cmd, []);
      return fake;
    },
    held: (cmd) => held.get(cmd) ?? [],
    release(cmd) {
      held.delete(cmd);
      return fake;
    },
    listening: (event) => [...listeners.values()].includes(event),
    emit(event, payload) {
      deliver({ kind: 'event', event, payload });
    },
  };
  win.__kivoFakeTransport = transport;
  win.__kivoFake = fake;
  return fake;
}
