// The notebook on the page: the notes, the open note and what changes them (`useNotebook`),
// with the state of the rail's rows (the context menu, a rename, the new-space box). Everything
// that shows or acts on the notebook reads it from here instead of having it handed down.
import {
  createContext,
  useContext,
  useEffect,
  useEffectEvent,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { listenEvent } from "../bridge";
import type { Editor } from "./editor";
import type { ContextMenuState } from "./NoteContextMenu";
import type { NoteRowActions, NoteRowHandlers, RenameState } from "./noteRows";
import { UNTITLED } from "./noteTitle";
import { useStaleNotices } from "./staleNotices";
import { useNotebook, type Notebook } from "./useNotebook";

export interface NotebookPage {
  notebook: Notebook;
  editor: Editor;
  /** What a note's row does, in the rail and among a CRM record's linked notes alike. */
  rows: NoteRowActions;
  /** The part of `rows` that keeps its identity for the page's life. */
  handlers: NoteRowHandlers;
  contextMenu: ContextMenuState | null;
  closeContextMenu: () => void;
  startRename: (id: string) => void;
  addingSpace: boolean;
  setAddingSpace: (open: boolean) => void;
}

/** What `useNotebookPage` reads: the provider's page, or in a test a stand-in for one. */
export const NotebookContext = createContext<NotebookPage | null>(null);

export function useNotebookPage(): NotebookPage {
  const page = useContext(NotebookContext);
  if (!page) throw new Error("useNotebookPage outside NotebookProvider");
  return page;
}

export function NotebookProvider(props: { editor: Editor; children: ReactNode }) {
  const notebook = useNotebook(props.editor);
  useStaleNotices(notebook);
  const [contextMenu, setContextMenu] = useState<ContextMenuState | null>(null);
  const [rename, setRename] = useState<RenameState | null>(null);
  const [addingSpace, setAddingSpace] = useState(false);

  // The rows' routines act on the notebook of the latest render whenever they run, so they are
  // made once and a row drawn earlier never needs drawing again for them.
  const latest = useRef({ notebook, rename });
  useLayoutEffect(() => {
    latest.current = { notebook, rename };
  });
  const handlers = useMemo<NoteRowHandlers>(
    () => ({
      onOpen: (id, at) => void latest.current.notebook.switchToNote(id, at),
      onDelete: (id) => void latest.current.notebook.deleteNote(id),
      onContextMenu: (x, y, id) => setContextMenu({ x, y, id }),
      onRenameText: (text) => setRename((r) => (r ? { ...r, text } : r)),
      onRenameCommit: () => {
        const { notebook: current, rename: open } = latest.current;
        if (open) void current.renameNote(open.id, open.text);
        setRename(null);
      },
      onRenameCancel: () => setRename(null),
    }),
    [],
  );
  const rows = useMemo(
    () => ({ ...handlers, currentNoteId: notebook.currentNoteId, rename }),
    [handlers, notebook.currentNoteId, rename],
  );
  const closeContextMenu = useMemo(() => () => setContextMenu(null), []);
  const startRename = (id: string) => {
    const title = notebook.noteList.find((n) => n.id === id)?.title ?? "";
    setRename({ id, text: title === UNTITLED ? "" : title });
  };

  // The notebook's own native events: a temporary note asked for by its hotkey, and temporary
  // notes that expired.
  const onTempNote = useEffectEvent(() => void notebook.newTempNote());
  const onNotesExpired = useEffectEvent(() => void notebook.reloadNotes());
  useEffect(() => {
    const subscriptions = [
      listenEvent("temp-note", () => onTempNote()),
      listenEvent("notes-expired", () => onNotesExpired()),
    ];
    return () => subscriptions.forEach((s) => void s.then((cancel) => cancel()));
  }, []);

  const page: NotebookPage = {
    notebook,
    editor: props.editor,
    rows,
    handlers,
    contextMenu,
    closeContextMenu,
    startRename,
    addingSpace,
    setAddingSpace,
  };
  return <NotebookContext.Provider value={page}>{props.children}</NotebookContext.Provider>;
}
