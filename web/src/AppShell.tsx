// The page's root: all shared state, the start-up chains, the native events and the layout.
import { useEffect, useRef, useState } from "react";
import { useCreateBlockNote } from "@blocknote/react";
import { invoke, listenEvent } from "./bridge";
import { ErrorBoundary } from "./ErrorBoundary";
import { ConsentBar } from "./consent/ConsentBar";
import { useConsent } from "./consent/useConsent";
import * as records from "./records";
import { NoteCanvas } from "./notes/NoteCanvas";
import { NoteContextMenu, type ContextMenuState } from "./notes/NoteContextMenu";
import { NotebookEditor } from "./notes/NotebookEditor";
import { NotesRail, type RenameState } from "./notes/NotesRail";
import { UNTITLED } from "./notes/noteTitle";
import { UndoToast } from "./notes/UndoToast";
import { useNotebook } from "./notes/useNotebook";
import { SearchBox } from "./search/SearchBox";
import { SearchResults } from "./search/SearchResults";
import { ShortcutsPanel } from "./search/ShortcutsPanel";
import { useHotkeys } from "./search/useHotkeys";
import { useSearch } from "./search/useSearch";
import { Overlay } from "./shell/Overlay";
import { StatusBar } from "./shell/StatusBar";
import { TopBar } from "./shell/TopBar";
import { UpdateBanner } from "./shell/UpdateBanner";
import { useUpdater } from "./shell/useUpdater";
import { SIGNED_OUT, type AuthStatus, type DownloadProgress } from "./types";

const UPDATE_CHECK_MS = 14_400_000;
export const COPIED = "Copied the note as Markdown — paste it anywhere.";
export const COPY_BLOCKED = "Couldn't copy — clipboard blocked.";

export type CallPanelTab = "transcript" | "notes" | "send" | "meeting";

function LoadingCard() {
  return (
    <div className="signin-bg">
      <div className="loading-card">
        <div className="loading-brand">
          Lumenfold <span className="brand-pill">Quillary</span>
        </div>
        <div className="loading-line">Loading…</div>
      </div>
    </div>
  );
}

// Stands where the sign-in screen goes until it is built, so that a prompt to sign in always
// leads back to the notebook.
function PendingSignInScreen(props: { onCancel: () => void }) {
  return (
    <div className="signin-bg">
      <div className="loading-card">
        <div className="loading-brand">
          Lumenfold <span className="brand-pill">Quillary</span>
        </div>
        <div className="loading-line">Signing in isn't available in this build yet.</div>
        <button className="btn primary" onClick={props.onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}

export function AppShell() {
  // The one editor of the page, made once and kept with its document for the page's life.
  const editor = useCreateBlockNote();

  const [statusMessage, setStatusMessage] = useState("");
  const [authStatus, setAuthStatus] = useState<AuthStatus>(SIGNED_OUT);
  const [authLoaded, setAuthLoaded] = useState(false);
  const [signInOpen, setSignInOpen] = useState(false);
  const [recording] = useState(false);
  const [transcript] = useState("");
  const [callPanelOpen, setCallPanelOpen] = useState(false);
  const [, setCallPanelTab] = useState<CallPanelTab>("transcript");
  const [assistantOpen] = useState(false);
  const [modelDownload, setModelDownload] = useState<DownloadProgress | null>(null);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [contextMenu, setContextMenu] = useState<ContextMenuState | null>(null);
  const [rename, setRename] = useState<RenameState | null>(null);
  const [addingSpace, setAddingSpace] = useState(false);

  const notebook = useNotebook(editor, setStatusMessage);
  const consent = useConsent();
  const search = useSearch({ currentSpace: notebook.currentSpace, flushPendingSave: notebook.flushPendingSave });
  const hotkeys = useHotkeys(setStatusMessage);
  const updater = useUpdater(async () => {
    await notebook.flushPendingSave();
  });

  const loadAuthStatus = async () => {
    try {
      const status = records.authStatus(await invoke("get_auth"));
      if (status) setAuthStatus(status);
    } catch {
      /* stays signed out */
    }
    setAuthLoaded(true);
  };

  const promptSignIn = (label: string) => {
    if (authStatus.demo) {
      setStatusMessage(`${label} isn't part of the demo — it needs a Lumenfold workspace. Sign in to use it.`);
    } else {
      setStatusMessage(`${label} needs a Lumenfold workspace — sign in to use it.`);
      setSignInOpen(true);
    }
  };

  // Routines of the panels that come later; each is called where its panel expects it.
  const laterPanels = {
    loadEntities: async () => {},
    loadTemplates: async () => {},
    loadTimeState: async () => {},
    startListening: async () => {},
    stopListening: async () => {},
  };

  const copyNoteAsMarkdown = async () => {
    try {
      await navigator.clipboard.writeText(notebook.currentMarkdown());
      setStatusMessage(COPIED);
    } catch {
      setStatusMessage(COPY_BLOCKED);
    }
  };

  const printNote = () => {
    window.setTimeout(() => window.print(), 60);
  };

  // Event handlers and timers reach the state of the latest render through this.
  const latest = useRef({ notebook, updater, hotkeys, laterPanels, recording });
  latest.current = { notebook, updater, hotkeys, laterPanels, recording };

  // The one-time start-up. React's development mode runs effects twice; the guard keeps the
  // notebook from being opened (and a first note from being made) twice.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    const l = () => latest.current;

    void (async () => {
      await loadAuthStatus();
      await invoke("refresh_session").catch(() => {});
      await loadAuthStatus();
    })();

    void (async () => {
      await l().notebook.loadSpaces();
      void l().laterPanels.loadEntities();
      void l().laterPanels.loadTemplates();
      void l().laterPanels.loadTimeState();
      const list = await l().notebook.reloadNotes();
      if (list.length > 0) await l().notebook.openNote(list[0].id);
      else await l().notebook.newNote();
    })();
  }, []);

  // Window focus and visibility.
  useEffect(() => {
    const onFocus = () => {
      const { laterPanels: p, updater: u } = latest.current;
      void p.loadEntities();
      void p.loadTemplates();
      void p.loadTimeState();
      if (!document.hidden) void u.checkForUpdate();
    };
    const onVisibility = () => {
      if (document.visibilityState === "visible") void latest.current.updater.checkForUpdate();
    };
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, []);

  // Native events.
  useEffect(() => {
    const subscriptions = [
      listenEvent("temp-note", () => void latest.current.notebook.newTempNote()),
      listenEvent("notes-expired", () => void latest.current.notebook.reloadNotes()),
      listenEvent("toggle-listen", () => {
        const { recording: on, laterPanels: p } = latest.current;
        void (on ? p.stopListening() : p.startListening());
      }),
      listenEvent<DownloadProgress>("whisper-download", (e) => {
        if (e.payload && typeof e.payload === "object") setModelDownload(e.payload);
      }),
      listenEvent("whisper-ready", () => setModelDownload(null)),
      // "transcript-chunk" is subscribed by the capture panel.
    ];
    return () => subscriptions.forEach((s) => void s.then((cancel) => cancel()));
  }, []);

  // The hotkeys shown are read at start and again whenever recording starts or stops.
  useEffect(() => {
    latest.current.hotkeys.loadHotkeys();
  }, [recording]);

  // The update check: now, every four hours, and on focus or visibility (above).
  useEffect(() => {
    void latest.current.updater.checkForUpdate();
    const timer = window.setInterval(() => void latest.current.updater.checkForUpdate(), UPDATE_CHECK_MS);
    return () => window.clearInterval(timer);
  }, []);

  // Keyboard: the hotkey capture comes before every other handler. The fuse and send
  // shortcuts are installed by the call panel.
  useEffect(() => latest.current.hotkeys.installCapture(), []);

  const closeShortcuts = () => {
    setShortcutsOpen(false);
    // A capture must not outlive its panel: the next key press would silently become a hotkey.
    hotkeys.setCaptureTarget(null);
  };

  const openHit = (id: string) => {
    search.setSearchQuery("");
    void notebook.switchToNote(id);
  };

  const showSearch = search.searchQuery.trim() !== "";
  const mainHidden = !authLoaded || signInOpen;

  return (
    <>
      {!authLoaded && <LoadingCard />}
      {authLoaded && signInOpen && <PendingSignInScreen onCancel={() => setSignInOpen(false)} />}
      <div className="app" hidden={mainHidden}>
        {updater.pendingUpdate && (
          <ErrorBoundary name="The update banner" quiet>
            <UpdateBanner
              update={updater.pendingUpdate}
              installing={updater.installing}
              onInstall={() => void updater.installUpdate()}
            />
          </ErrorBoundary>
        )}
        <ErrorBoundary name="The top bar">
          <TopBar
            accountArea={
              !authStatus.signedIn && !authStatus.demo ? (
                <button className="chip" onClick={() => setSignInOpen(true)}>
                  Sign in
                </button>
              ) : null
            }
            onOpenShortcuts={() => setShortcutsOpen(true)}
          />
        </ErrorBoundary>
        {!mainHidden && (
          <StatusBar
            statusMessage={statusMessage}
            modelDownload={modelDownload}
            recording={recording}
            onDismiss={() => setStatusMessage("")}
          />
        )}
        {/* The time-log banner goes here. */}
        {!mainHidden && (
          <div className="consent-wrap">
            <ConsentBar
              jurisdiction={consent.jurisdiction}
              onChooseJurisdiction={consent.chooseJurisdiction}
              consentConfirmed={consent.consentConfirmed}
              onConfirm={consent.setConsentConfirmed}
            />
          </div>
        )}
        <div className={assistantOpen ? "workspace assistant-active" : "workspace"}>
          {!assistantOpen && (
            <ErrorBoundary name="The notes list">
              <NotesRail
                notes={notebook.noteList}
                currentNoteId={notebook.currentNoteId}
                spaces={notebook.spaces}
                currentSpace={notebook.currentSpace}
                onChooseSpace={notebook.setCurrentSpace}
                addingSpace={addingSpace}
                onAddingSpace={setAddingSpace}
                onAddSpace={(name) => void notebook.addSpace(name)}
                onNewNote={() => void notebook.newNote()}
                searchBox={
                  <SearchBox
                    query={search.searchQuery}
                    asking={search.asking}
                    signedIn={authStatus.signedIn}
                    onQuery={search.setSearchQuery}
                    onEnter={() => void search.askAcrossNotes(false)}
                    onAsk={() =>
                      authStatus.signedIn
                        ? void search.askAcrossNotes(false)
                        : promptSignIn("Asking across your notes")
                    }
                  />
                }
                searchResults={
                  showSearch ? (
                    <SearchResults
                      hits={search.hits}
                      answer={search.answer}
                      sources={search.sources}
                      considered={search.considered}
                      narrowed={search.narrowed}
                      asking={search.asking}
                      onAskEverything={() => void search.askAcrossNotes(true)}
                      onOpenHit={openHit}
                    />
                  ) : null
                }
                rename={rename}
                onOpenNote={(id) => void notebook.switchToNote(id)}
                onDeleteNote={(id) => void notebook.deleteNote(id)}
                onContextMenu={(x, y, id) => setContextMenu({ x, y, id })}
                onRenameText={(text) => setRename((r) => (r ? { ...r, text } : r))}
                onRenameCommit={() => {
                  if (rename) void notebook.renameNote(rename.id, rename.text);
                  setRename(null);
                }}
                onRenameCancel={() => setRename(null)}
              />
            </ErrorBoundary>
          )}
          <ErrorBoundary name="The note">
            <NoteCanvas
              spaces={notebook.spaces}
              noteSpace={notebook.currentNote?.space ?? null}
              showCallButton={!callPanelOpen && transcript !== ""}
              onShowCall={() => {
                setCallPanelTab("transcript");
                setCallPanelOpen(true);
              }}
              onMoveToSpace={(space) => void notebook.moveNoteToSpace(space)}
              onNewSpace={() => setAddingSpace(true)}
              onCopyMarkdown={() => void copyNoteAsMarkdown()}
              onPrint={printNote}
              editor={
                <NotebookEditor editor={editor} hidden={assistantOpen} onChange={notebook.onEditorChange} />
              }
            />
          </ErrorBoundary>
          {callPanelOpen && <aside className="siderail">{/* The call panel's tabs go here. */}</aside>}
        </div>
        {shortcutsOpen && (
          <Overlay onClose={closeShortcuts}>
            <ErrorBoundary name="Keyboard shortcuts">
              <ShortcutsPanel
                listenHotkey={hotkeys.listenHotkey}
                tempHotkey={hotkeys.tempHotkey}
                captureTarget={hotkeys.captureTarget}
                onChange={hotkeys.setCaptureTarget}
                onClose={closeShortcuts}
              />
            </ErrorBoundary>
          </Overlay>
        )}
        {contextMenu && (
          <ErrorBoundary name="The note menu" quiet>
            <NoteContextMenu
              menu={contextMenu}
              note={notebook.noteList.find((n) => n.id === contextMenu.id)}
              onClose={() => setContextMenu(null)}
              onRename={(id) => {
                const title = notebook.noteList.find((n) => n.id === id)?.title ?? "";
                setRename({ id, text: title === UNTITLED ? "" : title });
              }}
              onUseFirstLine={(id) => void notebook.useFirstLineAsName(id)}
              onDelete={(id) => void notebook.deleteNote(id)}
            />
          </ErrorBoundary>
        )}
        {notebook.undoToast && (
          <ErrorBoundary name="The undo notice" quiet>
            <UndoToast toast={notebook.undoToast} onUndo={() => void notebook.undoLastRemoval()} />
          </ErrorBoundary>
        )}
      </div>
    </>
  );
}
