// What a note's row in the rail shows and does.

export interface RenameState {
  id: string;
  text: string;
}

/** What a note's row does, wherever the row appears: the notes rail and the notes linked to a
 *  CRM record. */
export interface NoteRowHandlers {
  /** `at`: the click's event time, which tells the keys typed before it from those after. */
  onOpen: (id: string, at?: number) => void;
  onDelete: (id: string) => void;
  onContextMenu: (x: number, y: number, id: string) => void;
  onRenameText: (text: string) => void;
  onRenameCommit: () => void;
  onRenameCancel: () => void;
}

/** The rows' routines with what the rows show: the open note and a rename under way. */
export interface NoteRowActions extends NoteRowHandlers {
  currentNoteId: string | null;
  rename: RenameState | null;
}
