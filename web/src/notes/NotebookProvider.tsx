// The notebook on the page: the notes, the open note and what changes them (`useNotebook`),
// with the state of the rail's rows (the context menu, a rename, the new-space box). Everything
// that shows or acts on the notebook reads it from here instead of having it handed down.
//
// It comes in two contexts: the actions, which keep their identity for the provider's life, and
// the state, new with each listing, choice of note or use of the rail. A reader that only acts on
// the notebook (`useNotebookActions`) is not drawn again when the notes change.
import { createContext, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { listenEvent } from "../bridge";
import type { Editor } from "./editor";
import type { ContextMenuState } from "./NoteContextMenu";
import type { NoteRowActions, NoteRowHandlers, RenameState } from "./noteRows";
import { UNTITLED } from "./noteTitle";
import { useStaleNotices } from "./staleNotices";
import { useNotebookParts, type Notebook, type NotebookActions, type NotebookState } from "./useNotebook";

/** What acts on the notebook and the rail; each keeps its identity for the provider's life. */
export interface NotebookPageActions {
  notebook: NotebookActions;
  editor: Editor;
  /** What a note's row does, in the rail and among a CRM record's linked notes alike. */
  handlers: NoteRowHandlers;
  closeContextMenu: () => void;
  startRename: (id: string) => void;
  setAddingSpace: (open: boolean) => void;
}

/** What the notebook and the rail show now. */
export interface NotebookPageState {
  notebook: NotebookState;
  /** `handlers` with what the rows show: the open note and a rename under way. */
  rows: NoteRowActions;
  contextMenu: ContextMenuState | null;
  addingSpace: boolean;
}

/** Both parts, for a reader that shows the notebook and acts on it. */
export type NotebookPage = Omit<NotebookPageActions & NotebookPageState, "notebook"> & { notebook: Notebook };

/** What the hooks below read: the provider's, or in a test a stand-in's. */
export const NotebookActionsContext = createContext<NotebookPageActions | null>(null);
export const NotebookStateContext = createContext<NotebookPageState | null>(null);

export function useNotebookActions(): NotebookPageActions {
  const actions = useContext(NotebookActionsContext);
  if (!actions) throw new Error("useNotebookActions outside NotebookProvider");
  return actions;
}

export function useNotebookState(): NotebookPageState {
  const state = useContext(NotebookStateContext);
  if (!state) throw new Error("useNotebookState outside NotebookProvider");
  return state;
}

export function useNotebookPage(): NotebookPage {
  const actions = useNotebookActions();
  const state = useNotebookState();
  return useMemo(
    () => ({ ...actions, ...state, notebook: { ...state.notebook, ...actions.notebook } }),
    [actions, state],
  );
}

export function NotebookProvider(props: { editor: Editor; children: ReactNode }) {
  const { state: notebook, actions: routines } = useNotebookParts(props.editor);
  useStaleNotices(notebook);
  const [contextMenu, setContextMenu] = useState<ContextMenuState | null>(null);
  const [rename, setRenameState] = useState<RenameState | null>(null);
  // The rename as last set, for the commit that a key or a blur sends: the routine reads it
  // when it runs, and the state alone would only give it the rename of the render it was made in.
  const renameRef = useRef<RenameState | null>(null);
  const [addingSpace, setAddingSpace] = useState(false);

  const [actions] = useState((): NotebookPageActions => {
    const setRename = (next: (open: RenameState | null) => RenameState | null) => {
      renameRef.current = next(renameRef.current);
      setRenameState(renameRef.current);
    };
    return {
      notebook: routines,
      editor: props.editor,
      handlers: {
        onOpen: (id, at) => void routines.switchToNote(id, at),
        onDelete: (id) => void routines.deleteNote(id),
        onContextMenu: (x, y, id) => setContextMenu({ x, y, id }),
        onRenameText: (text) => setRename((r) => (r ? { ...r, text } : r)),
        onRenameCommit: () => {
          const open = renameRef.current;
          if (open) void routines.renameNote(open.id, open.text);
          setRename(() => null);
        },
        onRenameCancel: () => setRename(() => null),
      },
      closeContextMenu: () => setContextMenu(null),
      startRename: (id) => {
        const title = routines.noteListRef.current.find((n) => n.id === id)?.title ?? "";
        setRename(() => ({ id, text: title === UNTITLED ? "" : title }));
      },
      setAddingSpace,
    };
  });
  const rows = useMemo(
    () => ({ ...actions.handlers, currentNoteId: notebook.currentNoteId, rename }),
    [actions, notebook.currentNoteId, rename],
  );

  // The notebook's own native events: a temporary note asked for by its hotkey, and temporary
  // notes that expired.
  useEffect(() => {
    const subscriptions = [
      listenEvent("temp-note", () => void routines.newTempNote()),
      listenEvent("notes-expired", () => void routines.reloadNotes()),
    ];
    return () => subscriptions.forEach((s) => void s.then((cancel) => cancel()));
  }, [routines]);

  const state = useMemo(
    () => ({ notebook, rows, contextMenu, addingSpace }),
    [notebook, rows, contextMenu, addingSpace],
  );
  return (
    <NotebookActionsContext.Provider value={actions}>
      <NotebookStateContext.Provider value={state}>{props.children}</NotebookStateContext.Provider>
    </NotebookActionsContext.Provider>
  );
}
