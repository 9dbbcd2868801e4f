// The parts of the page besides the notebook, each a feature's hook, wired to one another: what
// the layout of AppShell draws. The hooks that need the notebook read it from its provider.
import { useState } from "react";
import { useAccounts } from "./account/useAccounts";
import { useAssistant } from "./assistant/useAssistant";
import { useCapture } from "./capture/useCapture";
import { useCleanNotes } from "./cleannotes/useCleanNotes";
import { consentRefusal } from "./consent/consentRules";
import { useConsent } from "./consent/useConsent";
import { useCrm } from "./crm/useCrm";
import { useCallShortcuts } from "./extract/useCallShortcuts";
import { useExtraction } from "./extract/useExtraction";
import { useGovernanceTab } from "./governance/useGovernanceTab";
import { useNotebookActions } from "./notes/NotebookProvider";
import { usePageLifecycle } from "./pageLifecycle";
import { useHotkeys } from "./hotkeys/useHotkeys";
import { useSearch } from "./search/useSearch";
import { useAppState } from "./shell/appState";
import { useUpdater } from "./shell/useUpdater";
import { useTemplates } from "./templates/useTemplates";
import { useTime } from "./time/useTime";
import { notebookOf, type DownloadProgress } from "./types";

export function usePageParts() {
  const { notebook } = useNotebookActions();
  const { authStatus, closeCallPanel } = useAppState();
  const [modelDownload, setModelDownload] = useState<DownloadProgress | null>(null);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);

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
  const cleanNotes = useCleanNotes({ transcript });
  const search = useSearch();
  const hotkeys = useHotkeys();
  const updater = useUpdater(async () => {
    await notebook.flushPendingSave();
  });
  const crm = useCrm();
  const templates = useTemplates();
  const time = useTime();
  const assistant = useAssistant({
    recording,
    finalising: capture.finalising,
    startRefusal: () => consentRefusal(consent.jurisdiction, consent.consentConfirmed),
    setTranscript,
  });
  const governanceTabEnabled = useGovernanceTab(authStatus);
  const extract = useExtraction({ transcript, cleanNotes: cleanNotes.shownNotes, loadEntities: crm.loadEntities });
  const accounts = useAccounts({
    recording: capture.isRecording,
    loadEntities: crm.loadEntities,
    loadTemplates: templates.loadTemplates,
    loadTimeState: time.loadTimeState,
    resetCallState: () => {
      setTranscript("");
      cleanNotes.clearCleanNotes();
      extract.resetExtraction();
      time.setTimeLogOffer(null);
      closeCallPanel();
    },
    clearEntities: crm.clearEntities,
    setTranscript,
  });
  useCallShortcuts({
    fuse: { busy: cleanNotes.isFusing, ready: () => transcript !== "", run: () => void cleanNotes.fuseNotes() },
    send: {
      busy: extract.isExtracting,
      ready: () => cleanNotes.shownNotes !== "" || transcript !== "",
      run: () => void extract.extractFromCall(),
    },
  });
  usePageLifecycle({
    loadPanels: () => {
      void crm.loadEntities();
      void templates.loadTemplates();
      void time.loadTimeState();
    },
    checkForUpdate: () => void updater.checkForUpdate(),
    toggleListen: () => void (capture.isRecording() ? capture.stopListening() : capture.startListening()),
    loadHotkeys: hotkeys.loadHotkeys,
    installHotkeyCapture: hotkeys.installCapture,
    setModelDownload,
    recording,
  });

  const closeShortcuts = () => {
    setShortcutsOpen(false);
    // A capture must not outlive its panel: the next key press would silently become a hotkey.
    hotkeys.setCaptureTarget(null);
  };

  return {
    consent,
    capture,
    cleanNotes,
    search,
    hotkeys,
    updater,
    crm,
    templates,
    time,
    assistant,
    governanceTabEnabled,
    extract,
    accounts,
    modelDownload,
    shortcutsOpen,
    openShortcuts: () => setShortcutsOpen(true),
    closeShortcuts,
  };
}

export type PageParts = ReturnType<typeof usePageParts>;
