// A stand-in for the native side, for looking at the page in a plain browser: an in-memory
// notebook behind the same bridge object the app injects. Not part of the build.
(() => {
  const now = () => Date.now();
  const notes = new Map();
  const trash = new Map();
  const spaces = [];
  const callbacks = new Map();
  const listeners = [];
  let nextCallback = 1;
  let nextEvent = 1;
  const log = (window.__FAKE_LOG__ = []);

  const summary = (n) => {
    const { blocks, ...rest } = n;
    return rest;
  };
  const textOf = (n) => JSON.stringify(n.blocks);
  const emit = (event, payload = null) => {
    for (const l of listeners) if (l.event === event) callbacks.get(l.handler)?.({ event, id: l.id, payload });
  };
  window.__FAKE_EMIT__ = emit;
  window.__FAKE_NOTES__ = notes;

  const commands = {
    get_auth: () => ({ signedIn: false, demo: false, email: "", orgId: "", orgName: "", hasOrg: false, orgs: [], accounts: [] }),
    refresh_session: () => { throw "Not signed in."; },
    list_spaces: () => spaces,
    create_space: ({ name }) => { const s = { id: `sp-${now()}`, name }; spaces.push(s); return s; },
    list_notes: () => {
      for (const [id, n] of notes) if (n.expires > 0 && n.expires < now()) { trash.set(id, n); notes.delete(id); }
      return [...notes.values()].sort((a, b) => b.updated - a.updated).map(summary);
    },
    load_note: ({ id }) => (notes.has(id) ? JSON.stringify(notes.get(id).blocks) : ""),
    save_note: ({ id, title, blocks }) => {
      const parsed = JSON.parse(blocks);
      const old = notes.get(id);
      const t = now();
      if (!old) {
        notes.set(id, { id, title, created: t, updated: t, blocks: parsed, space: null, entities: [], custom_title: false, expires: 0 });
        return null;
      }
      const changed = (!old.custom_title && old.title !== title) || textOf(old) !== JSON.stringify(parsed);
      if (!old.custom_title) old.title = title;
      old.blocks = parsed;
      if (changed) old.updated = t;
      if (old.expires > 0) old.expires = t + 1800000;
      return null;
    },
    rename_note: ({ id, title }) => {
      const n = notes.get(id); if (!n) throw "No such note";
      if (title.trim()) { n.title = title.trim(); n.custom_title = true; } else n.custom_title = false;
      return null;
    },
    delete_note: ({ id }) => { const n = notes.get(id); if (!n) throw "No such note"; trash.set(id, n); notes.delete(id); return null; },
    restore_note: ({ id }) => {
      const n = trash.get(id); if (!n) throw "not in the trash";
      if (n.expires > 0) n.expires = now() + 1800000;
      notes.set(id, n); trash.delete(id); return null;
    },
    create_temp_note: () => {
      const t = now(); const id = `tmp-${t}`;
      notes.set(id, { id, title: "Temp note", created: t, updated: t, blocks: [], space: null, entities: [], custom_title: false, expires: t + 1800000 });
      return id;
    },
    set_note_space: ({ id, space }) => { notes.get(id).space = space; return null; },
    search_notes: ({ query }) => {
      const q = query.trim().toLowerCase(); if (!q) return [];
      return [...notes.values()].filter((n) => (n.title + " " + textOf(n)).toLowerCase().includes(q))
        .map((n) => ({ id: n.id, title: n.title, snippet: "…" + q + "…" }));
    },
    ask_notes: () => { throw "Not signed in."; },
    get_hotkey: () => "CmdOrCtrl+Alt+L",
    get_temp_hotkey: () => "CmdOrCtrl+Alt+T",
    set_hotkey: ({ shortcut }) => null,
    set_temp_hotkey: ({ shortcut }) => null,
    "plugin:event|listen": ({ event, handler }) => { const id = nextEvent++; listeners.push({ event, handler, id }); return id; },
    "plugin:event|unlisten": ({ eventId }) => { const i = listeners.findIndex((l) => l.id === eventId); if (i >= 0) listeners.splice(i, 1); return null; },
    "plugin:updater|check": () => null,
  };

  window.__QUILLARY_IPC__ = {
    invoke(cmd, args = {}) {
      log.push({ cmd, args });
      const fn = commands[cmd];
      if (!fn) return Promise.reject(`Command ${cmd} not found`);
      try { return Promise.resolve(fn(args)); } catch (e) { return Promise.reject(String(e)); }
    },
    transformCallback(fn) { const id = nextCallback++; callbacks.set(id, fn); return id; },
    unregisterCallback(id) { callbacks.delete(id); },
  };
})();
