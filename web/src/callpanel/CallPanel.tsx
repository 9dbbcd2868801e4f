// The call panel beside the note: the side rail's tabs over the call's transcript, its clean
// notes, what was extracted from it and the committee meeting. Which tab is open, and closing
// the panel, are the shared app state's.
import { SideRail } from "./SideRail";
import { TranscriptTab } from "../capture/TranscriptTab";
import { keptIn, type Capture } from "../capture/useCapture";
import { CleanNotesTab } from "../cleannotes/CleanNotesTab";
import type { CleanNotes } from "../cleannotes/useCleanNotes";
import { ErrorBoundary } from "../ErrorBoundary";
import { ExtractTab } from "../extract/ExtractTab";
import type { ExtractionPanel } from "../extract/useExtraction";
import { MeetingPanel } from "../governance/MeetingPanel";
import { canUseOnline, notebookOf } from "../types";
import { useAppState } from "../shell/appState";

export function CallPanel(props: {
  capture: Capture;
  cleanNotes: CleanNotes;
  extract: ExtractionPanel;
  /** The open note's text as last saved, for "nothing to extract yet". */
  noteMarkdown: string;
  meetingTab: boolean;
  onEnterDemo: () => void;
}) {
  const { callPanelTab, setCallPanelTab, closeCallPanel, authStatus, setSignInOpen } = useAppState();
  const { capture, cleanNotes, extract } = props;
  const { recording, transcript } = capture;
  const online = canUseOnline(authStatus);
  return (
    <SideRail
      tab={callPanelTab}
      onTab={setCallPanelTab}
      notesDot={cleanNotes.cleanNotes !== "" || cleanNotes.fuseError !== ""}
      extractDot={extract.extraction !== null}
      meetingTab={props.meetingTab}
      onClose={closeCallPanel}
    >
      {callPanelTab === "transcript" && (
        <TranscriptTab
          recording={recording}
          finalising={capture.finalising}
          transcript={transcript}
          onTranscript={capture.setTranscript}
          kept={keptIn(capture.kept, notebookOf(authStatus))}
          onRetry={(id) => void capture.retryKept(id)}
          onDiscard={(id) => void capture.discardKept(id)}
        />
      )}
      {callPanelTab === "notes" && (
        <CleanNotesTab
          state={cleanNotes}
          canUseOnline={online}
          onAdd={cleanNotes.addCleanNotesToNote}
          onReplace={cleanNotes.replaceNoteWithCleanNotes}
          onClear={cleanNotes.clearCleanNotes}
        />
      )}
      {callPanelTab === "send" && (
        <ExtractTab
          x={extract}
          canUseOnline={online}
          nothingYet={
            transcript.trim() === "" && cleanNotes.shownNotes.trim() === "" && props.noteMarkdown.trim() === ""
          }
          onSignIn={() => setSignInOpen(true)}
          onEnterDemo={props.onEnterDemo}
        />
      )}
      {callPanelTab === "meeting" && props.meetingTab && (
        <ErrorBoundary name="The meeting panel">
          {/* Only notes the service wrote: a failed fuse's error line never reaches the minutes. */}
          <MeetingPanel transcript={transcript} recording={recording} notes={cleanNotes.cleanNotes} />
        </ErrorBoundary>
      )}
    </SideRail>
  );
}
