// The call panel's clean notes: what the last fuse wrote, or why it failed.
import type { PartialBlock } from "@blocknote/core";
import { cleanNotesShown, type CleanNotesState } from "./cleanNotes";
import { MarkdownBlocks } from "./MarkdownBlocks";

export const TRUNCATED_WARNING =
  "These notes stop before the end of the meeting — the write-up ran out of room, so anything after this point is missing. Re-fuse a shorter stretch, or check the transcript for what didn’t make it.";

export function CleanNotesTab(props: {
  state: CleanNotesState & { cleanNotesBlocks?: () => PartialBlock[] };
  canUseOnline: boolean;
  onAdd: () => void;
  onReplace: () => void;
  onClear: () => void;
}) {
  const { state } = props;
  const shown = cleanNotesShown(state);
  // The notes the service wrote are Markdown: shown formatted through the safe reader. An error
  // line, or notes the reader makes nothing of, stay plain text.
  const parsed = state.fuseError === "" && state.cleanNotes !== "" ? state.cleanNotesBlocks?.() : undefined;
  const formatted = parsed && parsed.length > 0 ? parsed : null;
  return (
    <div className="panel cleannotes-panel">
      <div className="panel-head">
        <h3>Clean notes</h3>
        {shown !== "" && (
          <span className="panel-actions">
            {state.cleanNotes !== "" && (
              <>
                <button
                  className="btn ghost sm"
                  title="Append as a new dated section (stack multiple meetings)"
                  onClick={props.onAdd}
                >
                  Add to note
                </button>
                <button className="btn ghost sm" title="Replace the whole note with these clean notes" onClick={props.onReplace}>
                  Replace
                </button>
              </>
            )}
            <button className="panel-clear" title="Delete these notes" onClick={props.onClear}>
              Clear
            </button>
          </span>
        )}
      </div>
      {state.cleanNotesTruncated && <div className="truncated-warning">{TRUNCATED_WARNING}</div>}
      {formatted ? (
        <div className="out sm clean-md">
          <MarkdownBlocks blocks={formatted} />
        </div>
      ) : (
      <div className={shown === "" ? "out sm empty" : state.fuseError !== "" ? "out sm fuse-error" : "out sm"}>
        {shown !== ""
          ? shown
          : props.canUseOnline
            ? "— fuse the transcript into clean notes (Fuse notes) —"
            : "— sign in to fuse the transcript into clean notes —"}
      </div>
      )}
    </div>
  );
}
