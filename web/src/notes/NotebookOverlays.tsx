// What floats over the page for the notebook: a note's context menu and the undo notice.
import { ErrorBoundary } from "../ErrorBoundary";
import { NoteContextMenu } from "./NoteContextMenu";
import { useNotebookPage } from "./NotebookProvider";
import { UndoToast } from "./UndoToast";

export function NotebookOverlays() {
  const { notebook, contextMenu, closeContextMenu, startRename } = useNotebookPage();
  return (
    <>
      {contextMenu && (
        <ErrorBoundary name="The note menu" quiet>
          <NoteContextMenu
            menu={contextMenu}
            note={notebook.noteList.find((n) => n.id === contextMenu.id)}
            onClose={closeContextMenu}
            onRename={startRename}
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
    </>
  );
}
