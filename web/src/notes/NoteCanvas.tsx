import { useState, type ReactNode } from "react";
import { useAppState } from "../shell/appState";
import { printUnderTitle } from "../shell/printNote";
import { NotebookEditor } from "./NotebookEditor";
import { useNotebookPage } from "./NotebookProvider";
import { NoteMoreMenu } from "./NoteMoreMenu";

export const COPIED = "Copied the note as Markdown — paste it anywhere.";
export const COPY_BLOCKED = "Couldn't copy — clipboard blocked.";

// The middle column: its head, then the editor, or the assistant conversation in its place.
export function NoteCanvas(props: {
  /** "Speak Assist", centred over the head. */
  assistButton?: ReactNode;
  showCallButton: boolean;
  onShowCall: () => void;
  /** The assistant panel while it replaces the editor. */
  assistant?: ReactNode | null;
}) {
  const { notebook, editor, setAddingSpace } = useNotebookPage();
  const { setStatusMessage } = useAppState();
  const [menuOpen, setMenuOpen] = useState(false);
  const noteSpace = notebook.currentNote?.space ?? null;
  const spaceName = notebook.spaces.find((s) => s.id === noteSpace)?.name;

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

  return (
    <main className="canvas">
      <div className="canvas-head">
        <div className="canvas-head-center">{props.assistButton}</div>
        {spaceName && <span className="space-pill">{spaceName}</span>}
        <span className="canvas-head-fill" />
        {props.showCallButton && (
          <button className="btn sm ghost" onClick={props.onShowCall}>
            Show call
          </button>
        )}
        <div className="more-wrap">
          <button
            className="btn sm ghost more-btn"
            title="Space, export"
            aria-label="More"
            onClick={() => setMenuOpen((open) => !open)}
          >
            ⋯
          </button>
          {menuOpen && (
            <NoteMoreMenu
              spaces={notebook.spaces}
              noteSpace={noteSpace}
              onClose={() => setMenuOpen(false)}
              onMoveToSpace={(space) => void notebook.moveNoteToSpace(space)}
              onNewSpace={() => setAddingSpace(true)}
              onCopyMarkdown={() => void copyNoteAsMarkdown()}
              onPrint={printNote}
            />
          )}
        </div>
      </div>
      {props.assistant}
      <NotebookEditor editor={editor} hidden={!!props.assistant} onChange={notebook.onEditorChange} />
    </main>
  );
}
