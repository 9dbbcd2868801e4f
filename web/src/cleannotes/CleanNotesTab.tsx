// The call panel's clean notes: what the last fuse wrote, or why it failed.
import { cleanNotesShown, type CleanNotesState } from "./cleanNotes";

export const TRUNCATED_WARNING =
  "These notes stop before the end of the meeting — the write-up ran out of room, so anything after this point is missing. Re-fuse a shorter stretch, or check the transcript for what didn’t make it.";

export function CleanNotesTab(props: {
  state: CleanNotesState;
  canUseOnline: boolean;
  onAdd: () => void;
  onReplace: () => void;
  onClear: () => void;
}) {
  const { state } = props;
  const shown = cleanNotesShown(state);
  // After a failed fuse the box holds the error line: the buttons are there as ever, but only
  // notes the service wrote ever reach the note.
  const nothingToCopy = state.cleanNotes.trim() === "";
  return (
    <div className="panel cleannotes-panel">
      <div className="panel-head">
        <h3>Clean notes</h3>
        {shown !== "" && (
          <span className="panel-actions">
            <button
              className="btn ghost sm"
              title="Append as a new dated section (stack multiple meetings)"
              disabled={nothingToCopy}
              onClick={props.onAdd}
            >
              Add to note
            </button>
            <button
              className="btn ghost sm"
              title="Replace the whole note with these clean notes"
              disabled={nothingToCopy}
              onClick={props.onReplace}
            >
              Replace
            </button>
            <button className="panel-clear" title="Delete these notes" onClick={props.onClear}>
              Clear
            </button>
          </span>
        )}
      </div>
      {state.cleanNotesTruncated && <div className="truncated-warning">{TRUNCATED_WARNING}</div>}
      {/* The notes as the service wrote them, line breaks kept, not rendered as Markdown. */}
      <div className={shown === "" ? "out sm empty" : state.fuseError !== "" ? "out sm fuse-error" : "out sm"}>
        {shown !== ""
          ? shown
          : props.canUseOnline
            ? "— fuse the transcript into clean notes (Fuse notes) —"
            : "— sign in to fuse the transcript into clean notes —"}
      </div>
    </div>
  );
}
