// The page's root: the shared app state and the notebook around the other parts of the page,
// composed into the layout.
import { useCreateBlockNote } from "@blocknote/react";
import type { ReactNode } from "react";
import { entityContextLines } from "./assistant/assistantText";
import { AssistantPanel } from "./assistant/AssistantPanel";
import { SignInScreen } from "./account/SignInScreen";
import { CrmBrowser, CrmViewToggle } from "./crm/CrmBrowser";
import { topKind } from "./crm/crmRecords";
import type { useCrm } from "./crm/useCrm";
import { TemplateMenu } from "./templates/TemplateMenu";
import { TimeLogBanner } from "./time/TimePanels";
import { ErrorBoundary } from "./ErrorBoundary";
import { ConsentBar } from "./consent/ConsentBar";
import { NoteCanvas } from "./notes/NoteCanvas";
import { NotebookOverlays } from "./notes/NotebookOverlays";
import { NotebookProvider, useNotebookActions, useNotebookState } from "./notes/NotebookProvider";
import type { NotebookState } from "./notes/useNotebook";
import { NotesRail } from "./notes/NotesRail";
import { PageDialogs, PageTopBar } from "./PageBars";
import { usePageParts } from "./pageParts";
import { SearchBox } from "./search/SearchBox";
import { SearchResults } from "./search/SearchResults";
import { StatusBar } from "./shell/StatusBar";
import { UpdateBanner } from "./shell/UpdateBanner";
import { AppStateProvider, useAppState } from "./shell/appState";
import { CallPanel } from "./callpanel/CallPanel";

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

/** The page: the shared app state and the notebook around the call and the panels. */
export function AppShell() {
  // The one editor of the page, made once and kept with its document for the page's life.
  const editor = useCreateBlockNote();
  return (
    <AppStateProvider>
      <NotebookProvider editor={editor}>
        <Page />
      </NotebookProvider>
    </AppStateProvider>
  );
}

/** Draws its children with the notebook's state, read here rather than by the page: the page only
 *  acts on the notebook, so a listing does not draw it again. */
function WithNotebookState(props: { children: (notebook: NotebookState) => ReactNode }) {
  return props.children(useNotebookState().notebook);
}

function Page() {
  const { notebook } = useNotebookActions();
  const { statusMessage, dismissStatus, authStatus, authLoaded, signInOpen, promptSignIn } = useAppState();
  const { callPanelOpen, openCallPanel } = useAppState();

  const parts = usePageParts();
  const { consent, capture, cleanNotes, search, hotkeys, updater, crm, templates, time, assistant, extract, accounts } =
    parts;
  const { recording, transcript } = capture;
  const assistantOpen = assistant.assistantOpen;

  const showEntities = crm.view === "entities" && topKind(crm.entities) !== null;
  const mainHidden = !authLoaded || signInOpen;
  const signInFirst = (label: string, run: () => void) => (authStatus.signedIn ? run() : promptSignIn(label));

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
        <PageTopBar parts={parts} />
        {!mainHidden && (
          <StatusBar
            statusMessage={statusMessage}
            modelDownload={parts.modelDownload}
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
                viewToggles={<CrmViewToggle entities={crm.entities} active={showEntities} onShow={crm.showEntities} />}
                onShowRecent={crm.showRecent}
                entityView={showEntities ? <CrmView crm={crm} /> : null}
                searchBox={
                  <SearchBox
                    query={search.searchQuery}
                    asking={search.asking}
                    signedIn={authStatus.signedIn}
                    onQuery={search.setSearchQuery}
                    onEnter={() => void search.askAcrossNotes(false)}
                    onAsk={() => signInFirst("Asking across your notes", () => void search.askAcrossNotes(false))}
                  />
                }
                searchResults={search.searchQuery.trim() !== "" ? <SearchResults search={search} /> : null}
              />
            </ErrorBoundary>
          )}
          <ErrorBoundary name="The note">
            <NoteCanvas
              assistButton={
                <button
                  className={assistantOpen ? "speak-cta active" : "speak-cta"}
                  title={
                    authStatus.signedIn
                      ? "Talk it through — then commit it to your transcript"
                      : "Speak Assist is answered on Lumenfold's servers — sign in to use it"
                  }
                  onClick={() => signInFirst("Speak Assist", () => assistant.setAssistantOpen(!assistantOpen))}
                >
                  Speak Assist
                </button>
              }
              assistant={
                assistantOpen ? (
                  <ErrorBoundary name="The assistant">
                    <WithNotebookState>
                      {({ currentNoteId }) => (
                        <AssistantPanel
                          noteId={currentNoteId}
                          getNoteMarkdown={notebook.currentMarkdown}
                          entities={entityContextLines(crm.entities)}
                          onCommit={assistant.commitToTranscript}
                          dictating={assistant.dictating}
                          dictationBuffer={assistant.dictationBuffer}
                          onToggleDictate={() => void assistant.toggleDictation()}
                          onDictationConsumed={assistant.clearDictationBuffer}
                          canDictate={!recording}
                        />
                      )}
                    </WithNotebookState>
                  </ErrorBoundary>
                ) : null
              }
              showCallButton={
                !callPanelOpen && (transcript !== "" || cleanNotes.shownNotes !== "" || extract.extraction !== null)
              }
              onShowCall={() => openCallPanel("transcript")}
            />
          </ErrorBoundary>
          {callPanelOpen && (
            <ErrorBoundary name="The call panel">
              <WithNotebookState>
                {({ noteMarkdown }) => (
                  <CallPanel
                    capture={capture}
                    cleanNotes={cleanNotes}
                    extract={extract}
                    noteMarkdown={noteMarkdown}
                    meetingTab={parts.governanceTabEnabled}
                    onEnterDemo={() => void accounts.enterDemo()}
                  />
                )}
              </WithNotebookState>
            </ErrorBoundary>
          )}
        </div>
        <PageDialogs parts={parts} />
        <NotebookOverlays />
      </div>
    </>
  );
}

/** The CRM records in the rail, their linked notes drawn as the rail's own rows. */
function CrmView({ crm }: { crm: ReturnType<typeof useCrm> }) {
  const { notebook, rows } = useNotebookState();
  return (
    <CrmBrowser
      entities={crm.entities}
      path={crm.path}
      notes={notebook.noteList}
      onDrill={crm.drill}
      onBack={crm.back}
      rows={rows}
    />
  );
}
