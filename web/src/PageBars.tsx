// The page's top bar and its dialogs, drawn from the parts of the page.
import { AccountArea } from "./account/AccountArea";
import { CaptureControls } from "./capture/CaptureControls";
import { FuseButton } from "./cleannotes/FuseButton";
import { ErrorBoundary } from "./ErrorBoundary";
import { QuotePreview } from "./extract/QuotePreview";
import { SendButton } from "./extract/SendButton";
import { useNotebookActions } from "./notes/NotebookProvider";
import type { PageParts } from "./pageParts";
import { ShortcutsPanel } from "./hotkeys/ShortcutsPanel";
import { useAppState } from "./shell/appState";
import { Overlay } from "./shell/Overlay";
import { TopBar } from "./shell/TopBar";
import { SaveTemplateDialog } from "./templates/SaveTemplateDialog";
import { TimeChip, TimePanel } from "./time/TimePanels";
import { canUseOnline } from "./types";

export function PageTopBar({ parts }: { parts: PageParts }) {
  const { notebook } = useNotebookActions();
  const { authStatus, setSignInOpen, promptSignIn } = useAppState();
  const { accounts, time, capture, hotkeys, consent, cleanNotes, extract } = parts;
  const { recording } = capture;
  const online = canUseOnline(authStatus);
  return (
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
        onOpenShortcuts={parts.openShortcuts}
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
  );
}

export function PageDialogs({ parts }: { parts: PageParts }) {
  const { time, templates, hotkeys, extract, closeShortcuts, shortcutsOpen } = parts;
  return (
    <>
      {time.timePanelOpen && (
        <ErrorBoundary name="Time">
          <TimePanel time={time} />
        </ErrorBoundary>
      )}
      {templates.dialogOpen && (
        <ErrorBoundary name="Save as template">
          <SaveTemplateDialog templates={templates} />
        </ErrorBoundary>
      )}
      {shortcutsOpen && (
        <Overlay onClose={closeShortcuts}>
          <ErrorBoundary name="Keyboard shortcuts">
            <ShortcutsPanel hotkeys={hotkeys} onClose={closeShortcuts} />
          </ErrorBoundary>
        </Overlay>
      )}
      {extract.quotePreview && (
        <ErrorBoundary name="The quote" quiet>
          <QuotePreview quote={extract.quotePreview} onClose={() => extract.setQuotePreview(null)} />
        </ErrorBoundary>
      )}
    </>
  );
}
