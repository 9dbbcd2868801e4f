// The page's root: the hooks of its parts composed over the shared app state, the start-up,
// the native events and the layout.
import { useEffect, useEffectEvent, useRef, useState } from "react";
import { useCreateBlockNote } from "@blocknote/react";
import type { PartialBlock } from "@blocknote/core";
import { AccountArea } from "./account/AccountArea";
import { SignInScreen } from "./account/SignInScreen";
import { useAccounts } from "./account/useAccounts";
import { entityContextLines } from "./assistant/assistantText";
import { AssistantPanel } from "./assistant/AssistantPanel";
import { useAssistant } from "./assistant/useAssistant";
import { CrmBrowser, CrmViewToggle } from "./crm/CrmBrowser";
import { topKind } from "./crm/crmRecords";
import { useCrm } from "./crm/useCrm";
import { useGovernanceTab } from "./governance/useGovernanceTab";
import { SaveTemplateDialog } from "./templates/SaveTemplateDialog";
import { TemplateMenu } from "./templates/TemplateMenu";
import { useTemplates } from "./templates/useTemplates";
import { TimeChip, TimeLogBanner, TimePanel } from "./time/TimePanels";
import { useTime } from "./time/useTime";
import { invoke, listenEvent } from "./bridge";
import { ErrorBoundary } from "./ErrorBoundary";
import { CaptureControls } from "./capture/CaptureControls";
import { useCapture } from "./capture/useCapture";
import { FuseButton } from "./cleannotes/FuseButton";
import { useCleanNotes } from "./cleannotes/useCleanNotes";
import { ConsentBar } from "./consent/ConsentBar";
import { QuotePreview } from "./extract/QuotePreview";
import { SendButton } from "./extract/SendButton";
import { useCallShortcuts } from "./extract/useCallShortcuts";
import { useExtraction } from "./extract/useExtraction";
import { consentRefusal } from "./consent/consentRules";
import { useConsent } from "./consent/useConsent";
import { NoteCanvas } from "./notes/NoteCanvas";
import { NoteContextMenu, type ContextMenuState } from "./notes/NoteContextMenu";
import { NotebookEditor } from "./notes/NotebookEditor";
import { NotesRail, type NoteRowActions, type RenameState } from "./notes/NotesRail";
import { UNTITLED } from "./notes/noteTitle";
import { UndoToast } from "./notes/UndoToast";
import { useNotebook } from "./notes/useNotebook";
import { SearchBox } from "./search/SearchBox";
import { SearchResults } from "./search/SearchResults";
import { ShortcutsPanel } from "./search/ShortcutsPanel";
import { useHotkeys } from "./search/useHotkeys";
import { useSearch } from "./search/useSearch";
import { Overlay } from "./shell/Overlay";
import { printUnderTitle } from "./shell/printNote";
import { StatusBar } from "./shell/StatusBar";
import { TopBar } from "./shell/TopBar";
import { UpdateBanner } from "./shell/UpdateBanner";
import { useUpdater } from "./shell/useUpdater";
import { AppStateProvider, useAppState } from "./shell/appState";
import { CallPanel } from "./shell/CallPanel";
import { canUseOnline, notebookOf, type DownloadProgress } from "./types";

const UPDATE_CHECK_MS = 14_400_000;
export const COPIED = "Copied the note as Markdown — paste it anywhere.";
export const COPY_BLOCKED = "Couldn't copy — clipboard blocked.";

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

/** The page: the shared app state around the notebook, the call and the panels. */
export function AppShell() {
  return (
    <AppStateProvider>
      <Page />
    </AppStateProvider>
  );
}

function Page() {
  // The one editor of the page, made once and kept with its document for the page's life.
  const editor = useCreateBlockNote();
  const {
    statusMessage,
    setStatusMessage,
    dismissStatus,
    authStatus,
    authLoaded,
    loadAuthStatus,
    signInOpen,
    setSignInOpen,
    promptSignIn,
    callPanelOpen,
    openCallPanel,
    closeCallPanel,
  } = useAppState();

  const [modelDownload, setModelDownload] = useState<DownloadProgress | null>(null);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [contextMenu, setContextMenu] = useState<ContextMenuState | null>(null);
  const [rename, setRename] = useState<RenameState | null>(null);
  const [addingSpace, setAddingSpace] = useState(false);

  const notebook = useNotebook(editor);
  const consent = useConsent();
  const capture = useCapture({
    jurisdiction: consent.jurisdiction,
    consentConfirmed: consent.consentConfirmed,
    // The assistant takes the chunks of its own dictation.
    dictating: () => assistant.dictatingNow.current,
    notebook: () => notebookOf(authStatus),
    offerTimeLog: (minutes) => {
      if (time.timeProjects.length > 0) time.setTimeLogOffer({ minutes });
    },
  });
  const { recording, transcript, setTranscript } = capture;
  const cleanNotes = useCleanNotes({ editor, transcript, noteMarkdown: notebook.currentMarkdown });
  const search = useSearch({ currentSpace: notebook.currentSpace, flushPendingSave: notebook.flushPendingSave });
  const hotkeys = useHotkeys();
  const updater = useUpdater(async () => {
    await notebook.flushPendingSave();
  });
  const crm = useCrm();
  const templates = useTemplates({
    newNoteFromMarkdown: notebook.newNoteFromMarkdown,
    currentMarkdown: notebook.currentMarkdown,
  });
  const time = useTime();
  const assistant = useAssistant({
    recording,
    finalising: capture.finalising,
    startRefusal: () => consentRefusal(consent.jurisdiction, consent.consentConfirmed),
    setTranscript,
  });
  const assistantOpen = assistant.assistantOpen;
  const governanceTabEnabled = useGovernanceTab(authStatus);
  const extract = useExtraction({
    transcript,
    cleanNotes: cleanNotes.shownNotes,
    noteMarkdown: notebook.currentMarkdown,
    currentNoteId: () => notebook.currentNoteIdRef.current,
    reloadNotes: notebook.reloadNotes,
    loadEntities: crm.loadEntities,
  });

  const resetCallState = () => {
    setTranscript("");
    cleanNotes.clearCleanNotes();
    extract.resetExtraction();
    time.setTimeLogOffer(null);
    closeCallPanel();
  };

  const accounts = useAccounts({
    notebook,
    parseMarkdown: (md) => editor.tryParseMarkdownToBlocks(md) as PartialBlock[],
    recording: capture.isRecording,
    loadEntities: crm.loadEntities,
    loadTemplates: templates.loadTemplates,
    loadTimeState: time.loadTimeState,
    resetCallState,
    clearEntities: crm.clearEntities,
    setTranscript,
  });
  const online = canUseOnline(authStatus);
  useCallShortcuts({
    fuse: { busy: cleanNotes.isFusing, ready: () => transcript !== "", run: () => void cleanNotes.fuseNotes() },
    send: {
      busy: extract.isExtracting,
      ready: () => cleanNotes.shownNotes !== "" || transcript !== "",
      run: () => void extract.extractFromCall(),
    },
  });

  const copyNoteAsMarkdown = async () => {
    try {
      await navigator.clipboard.writeText(notebook.currentMarkdown());
      setStatusMessage(COPIED);
    } catch {
      setStatusMessage(COPY_BLOCKED);
    }
  };

  const printNote = () => {
    const title = notebook.currentNote?.title ?? "";
    window.setTimeout(() => printUnderTitle(title), 60);
  };

  // What the start-up, the window's focus and the native events do. As effect events they act
  // on this render's hooks whenever they run, though the effects below subscribe only once.
  const loadPanels = useEffectEvent(() => {
    void crm.loadEntities();
    void templates.loadTemplates();
    void time.loadTimeState();
  });
  const openNotebook = useEffectEvent(async () => {
    await notebook.loadSpaces();
    loadPanels();
    const list = await notebook.reloadNotes();
    if (list.length > 0) await notebook.openNote(list[0].id);
    else await notebook.newNote();
  });
  const checkForUpdate = useEffectEvent(() => void updater.checkForUpdate());
  const onWindowFocus = useEffectEvent(() => {
    loadPanels();
    if (!document.hidden) checkForUpdate();
  });
  const onTempNote = useEffectEvent(() => void notebook.newTempNote());
  const onNotesExpired = useEffectEvent(() => void notebook.reloadNotes());
  const onToggleListen = useEffectEvent(() => void (capture.isRecording() ? capture.stopListening() : capture.startListening()));
  const loadHotkeys = useEffectEvent(() => hotkeys.loadHotkeys());
  const installHotkeyCapture = useEffectEvent(() => hotkeys.installCapture());

  // The one-time start-up. React's development mode runs effects twice; the guard keeps the
  // notebook from being opened (and a first note from being made) twice.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;

    void (async () => {
      await loadAuthStatus();
      await invoke("refresh_session").catch(() => {});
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

  // Native events.
  useEffect(() => {
    const subscriptions = [
      listenEvent("temp-note", () => onTempNote()),
      listenEvent("notes-expired", () => onNotesExpired()),
      listenEvent("toggle-listen", () => onToggleListen()),
      // The user bound a hotkey to other keys in the desktop's own settings.
      listenEvent("hotkeys-changed", () => loadHotkeys()),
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
    loadHotkeys();
  }, [recording]);

  // The update check: now, every four hours, and on focus or visibility (above).
  useEffect(() => {
    checkForUpdate();
    const timer = window.setInterval(() => checkForUpdate(), UPDATE_CHECK_MS);
    return () => window.clearInterval(timer);
  }, []);

  // Keyboard: the hotkey capture comes before every other handler. The fuse and send
  // shortcuts are installed by the call panel.
  useEffect(() => installHotkeyCapture(), []);

  const closeShortcuts = () => {
    setShortcutsOpen(false);
    // A capture must not outlive its panel: the next key press would silently become a hotkey.
    hotkeys.setCaptureTarget(null);
  };

  // What a note's row does, in the notes rail and among a CRM record's linked notes alike.
  const noteRows: NoteRowActions = {
    currentNoteId: notebook.currentNoteId,
    rename,
    onOpen: (id) => void notebook.switchToNote(id),
    onDelete: (id) => void notebook.deleteNote(id),
    onContextMenu: (x, y, id) => setContextMenu({ x, y, id }),
    onRenameText: (text) => setRename((r) => (r ? { ...r, text } : r)),
    onRenameCommit: () => {
      if (rename) void notebook.renameNote(rename.id, rename.text);
      setRename(null);
    },
    onRenameCancel: () => setRename(null),
  };

  const openHit = (id: string) => {
    search.setSearchQuery("");
    void notebook.switchToNote(id);
  };

  const showSearch = search.searchQuery.trim() !== "";
  const showEntities = crm.view === "entities" && topKind(crm.entities) !== null;
  const mainHidden = !authLoaded || signInOpen;

  return (
    <>
      {!authLoaded && <LoadingCard />}
      {authLoaded && signInOpen && (
        <ErrorBoundary name="Sign-in">
          <SignInScreen
            onBeforeVerify={notebook.saveCurrentNote}
            onDone={() => void accounts.signInDone()}
            onCancel={accounts.signInCancelled}
            onDemo={() => void accounts.enterDemo()}
          />
        </ErrorBoundary>
      )}
      <div className="app" hidden={mainHidden}>
        <ErrorBoundary name="The top bar">
          <TopBar
            accountArea={
              <AccountArea
                auth={authStatus}
                timeChip={<TimeChip time={time} />}
                onLeaveDemo={(openSignIn) => void accounts.leaveDemo(openSignIn)}
                onSignIn={() => setSignInOpen(true)}
                onChanged={accounts.reloadAfterAccountChange}
                onBeforeChange={notebook.saveCurrentNote}
              />
            }
            onOpenShortcuts={() => setShortcutsOpen(true)}
            captureControls={
              <CaptureControls
                recording={recording}
                finalising={capture.finalising}
                elapsedSeconds={capture.elapsedSeconds}
                listenHotkey={hotkeys.listenHotkey}
                jurisdiction={consent.jurisdiction}
                consentConfirmed={consent.consentConfirmed}
                onStart={() => void capture.startListening()}
                onStop={() => void capture.stopListening()}
              />
            }
            callActions={
              <>
                <FuseButton
                  canUseOnline={online}
                  fusing={cleanNotes.fusing}
                  onFuse={() => void cleanNotes.fuseNotes()}
                  onSignIn={() => promptSignIn("Fusing notes")}
                />
                <SendButton
                  canUseOnline={online}
                  extracting={extract.extracting}
                  onSend={() => void extract.extractFromCall()}
                  onSignIn={() => promptSignIn("Sending to Lumenfold")}
                />
              </>
            }
          />
        </ErrorBoundary>
        {!mainHidden && (
          <StatusBar
            statusMessage={statusMessage}
            modelDownload={modelDownload}
            recording={recording}
            onDismiss={dismissStatus}
          />
        )}
        {!mainHidden && time.timeLogOffer && (
          <ErrorBoundary name="The time offer" quiet>
            <TimeLogBanner time={time} />
          </ErrorBoundary>
        )}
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
        {/* The update notice floats over the note's corner, so that nothing moves under the
            pointer when it appears. */}
        <div className="notice-stack" aria-live="polite">
          {updater.pendingUpdate && (
            <ErrorBoundary name="The update banner" quiet>
              <UpdateBanner
                update={updater.pendingUpdate}
                installing={updater.installing}
                onInstall={() => void updater.installUpdate()}
              />
            </ErrorBoundary>
          )}
        </div>
        <div className={assistantOpen ? "workspace assistant-active" : "workspace"}>
          {!assistantOpen && (
            <ErrorBoundary name="The notes list">
              <NotesRail
                notes={notebook.noteList}
                rows={noteRows}
                spaces={{
                  spaces: notebook.spaces,
                  currentSpace: notebook.currentSpace,
                  onChoose: notebook.setCurrentSpace,
                  adding: addingSpace,
                  onAdding: setAddingSpace,
                  onAdd: (name) => void notebook.addSpace(name),
                }}
                onNewNote={() => void notebook.newNote()}
                onOpenTemplates={() => templates.setMenuOpen(!templates.menuOpen)}
                templateMenu={
                  templates.menuOpen ? (
                    <TemplateMenu
                      tempHotkey={hotkeys.tempHotkey}
                      orgTemplates={templates.orgTemplates}
                      communityTemplates={templates.communityTemplates}
                      onClose={() => templates.setMenuOpen(false)}
                      onTempNote={() => void notebook.newTempNote()}
                      onApply={(t) => void templates.applyTemplate(t)}
                      onSaveAsTemplate={() => templates.setDialogOpen(true)}
                    />
                  ) : null
                }
                viewToggles={
                  <CrmViewToggle
                    entities={crm.entities}
                    active={showEntities}
                    onShow={crm.showEntities}
                  />
                }
                onShowRecent={crm.showRecent}
                entityView={
                  showEntities ? (
                    <CrmBrowser
                      entities={crm.entities}
                      path={crm.path}
                      notes={notebook.noteList}
                      onDrill={crm.drill}
                      onBack={crm.back}
                      rows={noteRows}
                    />
                  ) : null
                }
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
              />
            </ErrorBoundary>
          )}
          <ErrorBoundary name="The note">
            <NoteCanvas
              spaces={notebook.spaces}
              noteSpace={notebook.currentNote?.space ?? null}
              assistButton={
                <button
                  className={assistantOpen ? "speak-cta active" : "speak-cta"}
                  title={
                    authStatus.signedIn
                      ? "Talk it through — then commit it to your transcript"
                      : "Speak Assist is answered on Lumenfold's servers — sign in to use it"
                  }
                  onClick={() =>
                    authStatus.signedIn ? assistant.setAssistantOpen(!assistantOpen) : promptSignIn("Speak Assist")
                  }
                >
                  Speak Assist
                </button>
              }
              assistant={
                assistantOpen ? (
                  <ErrorBoundary name="The assistant">
                    <AssistantPanel
                      noteId={notebook.currentNoteId}
                      getNoteMarkdown={notebook.currentMarkdown}
                      entities={entityContextLines(crm.entities)}
                      onCommit={assistant.commitToTranscript}
                      dictating={assistant.dictating}
                      dictationBuffer={assistant.dictationBuffer}
                      onToggleDictate={() => void assistant.toggleDictation()}
                      onDictationConsumed={assistant.clearDictationBuffer}
                      canDictate={!recording}
                    />
                  </ErrorBoundary>
                ) : null
              }
              showCallButton={
                !callPanelOpen && (transcript !== "" || cleanNotes.shownNotes !== "" || extract.extraction !== null)
              }
              onShowCall={() => openCallPanel("transcript")}
              onMoveToSpace={(space) => void notebook.moveNoteToSpace(space)}
              onNewSpace={() => setAddingSpace(true)}
              onCopyMarkdown={() => void copyNoteAsMarkdown()}
              onPrint={printNote}
              editor={
                <NotebookEditor editor={editor} hidden={assistantOpen} onChange={notebook.onEditorChange} />
              }
            />
          </ErrorBoundary>
          {callPanelOpen && (
            <ErrorBoundary name="The call panel">
              <CallPanel
                capture={capture}
                cleanNotes={cleanNotes}
                extract={extract}
                noteMarkdown={notebook.noteMarkdown}
                meetingTab={governanceTabEnabled}
                onEnterDemo={() => void accounts.enterDemo()}
              />
            </ErrorBoundary>
          )}
        </div>
        {time.timePanelOpen && (
          <ErrorBoundary name="Time">
            <TimePanel time={time} />
          </ErrorBoundary>
        )}
        {templates.dialogOpen && (
          <ErrorBoundary name="Save as template">
            <SaveTemplateDialog
              name={templates.name}
              visibility={templates.visibility}
              onName={templates.setName}
              onVisibility={templates.setVisibility}
              onClose={() => templates.setDialogOpen(false)}
              onSave={() => void templates.saveTemplate()}
            />
          </ErrorBoundary>
        )}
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
        {extract.quotePreview && (
          <ErrorBoundary name="The quote" quiet>
            <QuotePreview quote={extract.quotePreview} onClose={() => extract.setQuotePreview(null)} />
          </ErrorBoundary>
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
