// What the page does on its own, outside any user action: the start-up (auth, the notebook and
// the panels), the window's focus and visibility, the native events that are no one feature's,
// and the update check every four hours.
import { call } from "./commands";
import { useEffect, useEffectEvent, useRef } from "react";
import { listenEvent } from "./bridge";
import { useNotebookActions } from "./notes/NotebookProvider";
import { useAppState } from "./shell/appState";
import type { DownloadProgress } from "./types";

const UPDATE_CHECK_MS = 14_400_000;

export function usePageLifecycle(hooks: {
  /** The CRM records, the templates and the time state, read at start and on focus. */
  loadPanels: () => void;
  checkForUpdate: () => void;
  toggleListen: () => void;
  loadHotkeys: () => void;
  installHotkeyCapture: () => () => void;
  setModelDownload: (progress: DownloadProgress | null) => void;
  /** Recording on or off: the hotkeys shown are read again. */
  recording: boolean;
}) {
  const { loadAuthStatus } = useAppState();
  const { notebook } = useNotebookActions();

  // As effect events they act on this render's hooks whenever they run, though the effects
  // below subscribe only once.
  const loadPanels = useEffectEvent(() => hooks.loadPanels());
  const openNotebook = useEffectEvent(async () => {
    await notebook.loadSpaces();
    loadPanels();
    const list = await notebook.reloadNotes();
    if (list.length > 0) await notebook.openNote(list[0].id);
    else await notebook.newNote();
  });
  const checkForUpdate = useEffectEvent(() => hooks.checkForUpdate());
  const onWindowFocus = useEffectEvent(() => {
    loadPanels();
    if (!document.hidden) checkForUpdate();
  });
  const onToggleListen = useEffectEvent(() => hooks.toggleListen());
  const loadHotkeys = useEffectEvent(() => hooks.loadHotkeys());
  const installHotkeyCapture = useEffectEvent(() => hooks.installHotkeyCapture());
  const setModelDownload = useEffectEvent((p: DownloadProgress | null) => hooks.setModelDownload(p));

  // The one-time start-up. React's development mode runs effects twice; the guard keeps the
  // notebook from being opened (and a first note from being made) twice.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;

    void (async () => {
      await loadAuthStatus();
      await call("refresh_session").catch(() => {});
      await loadAuthStatus();
    })();

    void openNotebook();
  }, [loadAuthStatus]);

  // Window focus and visibility.
  useEffect(() => {
    const onFocus = () => onWindowFocus();
    const onVisibility = () => {
      if (document.visibilityState === "visible") checkForUpdate();
    };
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, []);

  // Native events ("temp-note" and "notes-expired" are the notebook's, "transcript-chunk" the
  // capture panel's).
  useEffect(() => {
    const subscriptions = [
      listenEvent("toggle-listen", () => onToggleListen()),
      // The user bound a hotkey to other keys in the desktop's own settings.
      listenEvent("hotkeys-changed", () => loadHotkeys()),
      listenEvent<DownloadProgress>("whisper-download", (e) => {
        if (e.payload && typeof e.payload === "object") setModelDownload(e.payload);
      }),
      listenEvent("whisper-ready", () => setModelDownload(null)),
    ];
    return () => subscriptions.forEach((s) => void s.then((cancel) => cancel()));
  }, []);

  // The hotkeys shown are read at start and again whenever recording starts or stops.
  useEffect(() => {
    loadHotkeys();
  }, [hooks.recording]);

  // The update check: now, every four hours, and on focus or visibility (above).
  useEffect(() => {
    checkForUpdate();
    const timer = window.setInterval(() => checkForUpdate(), UPDATE_CHECK_MS);
    return () => window.clearInterval(timer);
  }, []);

  // Keyboard: the hotkey capture comes before every other handler. The fuse and send
  // shortcuts are installed by the call panel.
  useEffect(() => installHotkeyCapture(), []);
}
