// The notebook side of the page: the open note, the list, spaces, the autosave and every
// routine that changes which note the editor shows.
//
// Two rules keep notes safe. The open note's id and the editor's document always change
// together, in one synchronous step, so a save can never pair one note's id with another note's
// text. And a save is only ever sent for a document the page may write back: a note that failed
// to load (or that the editor could not show) is not saved until the user really edits it, and a
// note that was deleted or vanished is never saved again, so it is never recreated.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { BlockNoteEditor, PartialBlock } from "@blocknote/core";
import { invoke } from "../bridge";
import * as records from "../records";
import { useAppState } from "../shell/appState";
import { failureText, type StatusVoice } from "../shell/statusLine";
import type { NoteSummary, Space } from "../types";
import { markdownToSafeBlocks } from "../templates/safeMarkdown";
import { focusEditorAtEnd } from "./editorFocus";
import { useKeptAsideNotice } from "./keptAside";
import { newNoteId } from "./noteIds";
import { noteTitleFromMarkdown, UNTITLED } from "./noteTitle";

export type Editor = BlockNoteEditor<any, any, any>;

export const AUTOSAVE_MS = 600;
export const TEMP_NOTE_MESSAGE =
  "🕶️ This note will self-destruct 30 minutes after you last touch it. Paste away.";
const DELETE_TOAST_MS = 7000;
const EXPIRY_TOAST_MS = 10000;
const TEMP_RELOAD_MS = 60000;

export interface UndoToastState {
  id: string;
  title: string;
  boom: boolean;
}

const EMPTY_DOCUMENT: PartialBlock[] = [{ type: "paragraph" }];

export const SAVE_FAILED = "The note couldn't be saved: ";

export function useNotebook(editor: Editor) {
  const { beginAction, withdrawStatus } = useAppState();
  useKeptAsideNotice();
  const [noteList, setNoteListState] = useState<NoteSummary[]>([]);
  const noteListRef = useRef<NoteSummary[]>([]);
  const [currentNoteId, setCurrentNoteIdState] = useState<string | null>(null);
  const currentNoteIdRef = useRef<string | null>(null);
  const [noteMarkdown, setNoteMarkdown] = useState("");
  const [spaces, setSpaces] = useState<Space[]>([]);
  const [currentSpace, setCurrentSpace] = useState<string | null>(null);
  const [undoToast, setUndoToast] = useState<UndoToastState | null>(null);
  const undoTimer = useRef<number | undefined>(undefined);

  const autosaveTimer = useRef<number | undefined>(undefined);
  // Set while the page itself replaces the document, so that change is not taken for an edit.
  const applyingDocument = useRef(false);
  // The open document must not be written back until the user edits it.
  const saveBlocked = useRef(false);
  // Notes the page deleted itself: their leaving the list is no expiry.
  const removedByPage = useRef(new Set<string>());

  const setCurrent = (id: string | null) => {
    currentNoteIdRef.current = id;
    setCurrentNoteIdState(id);
  };
  const setList = (list: NoteSummary[]) => {
    noteListRef.current = list;
    setNoteListState(list);
  };

  const markdownOf = useCallback(() => editor.blocksToMarkdownLossy(editor.document), [editor]);

  /** The open note as markdown at this moment (what Fuse, Send and the assistant send). */
  const currentMarkdown = useCallback((): string => {
    try {
      return markdownOf();
    } catch {
      return "";
    }
  }, [markdownOf]);

  const cancelAutosave = () => {
    if (autosaveTimer.current !== undefined) window.clearTimeout(autosaveTimer.current);
    autosaveTimer.current = undefined;
  };

  /** Sends the save of the open note right now, synchronously, so that it also goes out when
   *  the page is about to be hidden or closed. Resolves to whether the store took it. */
  const sendSave = (): Promise<boolean> | null => {
    const id = currentNoteIdRef.current;
    if (!id || saveBlocked.current) return null;
    const blocks = editor.document;
    const title = noteTitleFromMarkdown(() => editor.blocksToMarkdownLossy(blocks));
    const status = beginAction();
    return invoke("save_note", { id, title, blocks: JSON.stringify(blocks) }).then(
      () => {
        savedOk();
        return true;
      },
      (error) => {
        saveFailed(error, status);
        return false;
      },
    );
  };

  // A save that fails is retried by the next autosave, but the user is told: typing on while
  // nothing is stored would otherwise go unnoticed. The notice goes once the store takes a save.
  const failureShown = useRef<string | null>(null);
  const saveFailed = (error: unknown, status: StatusVoice) => {
    failureShown.current = failureText(String(error), SAVE_FAILED);
    status.fail(String(error), SAVE_FAILED);
  };
  const savedOk = () => {
    const shown = failureShown.current;
    if (shown === null) return;
    failureShown.current = null;
    withdrawStatus(shown);
  };

  // Routines below call each other; the refs let them always reach the latest closures.
  const routines = useRef({} as {
    reloadNotes: () => Promise<NoteSummary[]>;
    saveCurrentNote: () => Promise<void>;
  });

  /** Sends a pending autosave now instead of later. */
  const flushPendingSave = (): Promise<boolean> | null => {
    if (autosaveTimer.current === undefined) return null;
    cancelAutosave();
    const sent = sendSave();
    sent?.then((ok) => {
      if (ok) void routines.current.reloadNotes();
    });
    return sent;
  };

  const fireAutosave = () => {
    autosaveTimer.current = undefined;
    try {
      setNoteMarkdown(markdownOf());
    } catch {
      /* the title falls back the same way */
    }
    void routines.current.saveCurrentNote();
  };

  const armAutosave = () => {
    cancelAutosave();
    autosaveTimer.current = window.setTimeout(fireAutosave, AUTOSAVE_MS);
  };

  /** Every change of the document, whether the editor is on screen or covered by a panel. */
  const onEditorChange = () => {
    if (applyingDocument.current) return;
    saveBlocked.current = false;
    armAutosave();
  };

  /** Replaces the whole document, outside the undo history (undo must never bring back the
   *  previous note's text into this one). `writable` says whether the result may be saved
   *  back; a document the editor cannot show is replaced by one empty paragraph and never is. */
  const applyDocument = (blocks: PartialBlock[] | null, writable: boolean) => {
    applyingDocument.current = true;
    let shown = true;
    const replace = (content: PartialBlock[]) =>
      editor.transact((tr) => {
        tr.setMeta("addToHistory", false);
        editor.replaceBlocks(editor.document, content);
      });
    try {
      try {
        replace(blocks && blocks.length > 0 ? blocks : EMPTY_DOCUMENT);
      } catch {
        shown = false;
        replace(EMPTY_DOCUMENT);
      }
    } finally {
      applyingDocument.current = false;
    }
    saveBlocked.current = !(shown && writable);
    if (saveBlocked.current) cancelAutosave();
    else armAutosave();
  };

  const reloadNotes = async (): Promise<NoteSummary[]> => {
    let list: NoteSummary[];
    try {
      list = records.noteSummaries(await invoke("list_notes"));
    } catch {
      // A failed listing says nothing about the store: keep what is shown rather than treat
      // every note as gone.
      return noteListRef.current;
    }
    const previous = noteListRef.current;
    setList(list);
    await handleDepartures(previous, list);
    return list;
  };

  const saveCurrentNote = async () => {
    cancelAutosave();
    const sent = sendSave();
    if (sent && (await sent)) await reloadNotes();
  };
  routines.current = { reloadNotes, saveCurrentNote };

  const loadNoteIntoEditor = async (id: string) => {
    let text: unknown = "";
    let readable = true;
    try {
      text = await invoke("load_note", { id });
    } catch {
      readable = false;
    }
    let blocks: PartialBlock[] | null = null;
    if (typeof text === "string" && text.trim() !== "") {
      try {
        const value = JSON.parse(text);
        if (Array.isArray(value)) blocks = value;
        else readable = false;
      } catch {
        readable = false;
      }
    } else {
      // Nothing stored under this id: saving the empty editor would create the note anew.
      readable = false;
    }
    // An edit made while the note was loading belongs to the note still shown.
    flushPendingSave();
    applyDocument(blocks, readable);
  };

  const showToast = (toast: UndoToastState, ms: number) => {
    window.clearTimeout(undoTimer.current);
    setUndoToast(toast);
    undoTimer.current = window.setTimeout(() => setUndoToast(null), ms);
  };

  const openNote = async (id: string) => {
    await loadNoteIntoEditor(id);
    setCurrent(id);
  };

  /** A fresh "Untitled" note in the editor, stored at once. */
  const startNewNote = async () => {
    flushPendingSave();
    const id = newNoteId();
    applyDocument(null, true);
    setCurrent(id);
    const status = beginAction();
    await invoke("save_note", { id, title: UNTITLED, blocks: JSON.stringify(editor.document) }).then(savedOk, (error) =>
      saveFailed(error, status),
    );
    await reloadNotes();
  };

  /** Leaves a note that is no longer in the store: its pending save is dropped, then the newest
   *  note is opened, or a new one started when none is left. */
  const leaveGoneNote = async (list: NoteSummary[]) => {
    cancelAutosave();
    saveBlocked.current = true;
    if (list.length > 0) await openNote(list[0].id);
    else await startNewNote();
  };

  /** Reacts to notes that left the list since the previous listing: the open note is left, and
   *  temporary notes that the page did not delete have expired, announced with an undo. This
   *  runs after every listing, so an expiry that a listing itself carried out is announced the
   *  same way as one the sweep reports. */
  const handleDepartures = async (previous: NoteSummary[], list: NoteSummary[]) => {
    const present = new Set(list.map((n) => n.id));
    for (const id of removedByPage.current) if (present.has(id)) removedByPage.current.delete(id);
    const gone = previous.filter((n) => !present.has(n.id));
    if (gone.length === 0) return;
    const expired = gone.find((n) => n.expires > 0 && !removedByPage.current.has(n.id));
    if (expired) {
      showToast({ id: expired.id, title: expired.title || "Temp note", boom: true }, EXPIRY_TOAST_MS);
    }
    const open = currentNoteIdRef.current;
    if (open && gone.some((n) => n.id === open)) await leaveGoneNote(list);
  };

  // Both are the user's own choice of a note to work in: the keyboard follows, so typing goes
  // into the note without a click in its text first.
  const switchToNote = async (id: string) => {
    if (id !== currentNoteIdRef.current) {
      await saveCurrentNote();
      await openNote(id);
    }
    focusEditorAtEnd(editor);
  };

  const newNote = async () => {
    await saveCurrentNote();
    await startNewNote();
    focusEditorAtEnd(editor);
  };

  const newTempNote = async () => {
    const status = beginAction();
    await saveCurrentNote();
    let id: unknown;
    try {
      id = await invoke("create_temp_note");
    } catch {
      return;
    }
    if (typeof id !== "string" || !id) return;
    flushPendingSave();
    applyDocument(null, true);
    setCurrent(id);
    await reloadNotes();
    status.say(TEMP_NOTE_MESSAGE);
    window.setTimeout(() => editor.focus(), 80);
  };

  const newNoteFromMarkdown = async (markdown: string) => {
    await saveCurrentNote();
    // Template bodies come from other people: no raw HTML, no links but web and e-mail ones.
    const blocks = markdownToSafeBlocks((md) => editor.tryParseMarkdownToBlocks(md) as PartialBlock[], markdown);
    flushPendingSave();
    const id = newNoteId();
    applyDocument(blocks, true);
    setCurrent(id);
    const title = noteTitleFromMarkdown(markdownOf);
    const status = beginAction();
    await invoke("save_note", { id, title, blocks: JSON.stringify(editor.document) }).then(savedOk, (error) =>
      saveFailed(error, status),
    );
    await reloadNotes();
  };

  /** The notebook folder is changing (another account, the demo): a save still waiting for its
   *  timer belongs to the notebook being left and must never be written into the next one, and
   *  the notes of that notebook have not expired or vanished, they are simply elsewhere. */
  const leaveNotebook = () => {
    cancelAutosave();
    saveBlocked.current = true;
    removedByPage.current.clear();
    setList([]);
    setCurrent(null);
  };

  const deleteNote = async (id: string) => {
    const title = noteListRef.current.find((n) => n.id === id)?.title || UNTITLED;
    removedByPage.current.add(id);
    if (id === currentNoteIdRef.current) {
      cancelAutosave();
      saveBlocked.current = true;
    }
    await invoke("delete_note", { id }).catch(() => {});
    const list = await reloadNotes();
    // The listing leaves the open note when it is gone; this covers a note the list never held.
    if (currentNoteIdRef.current === id && !list.some((n) => n.id === id)) await leaveGoneNote(list);
    showToast({ id, title, boom: false }, DELETE_TOAST_MS);
  };

  const undoLastRemoval = async () => {
    const toast = undoToast;
    window.clearTimeout(undoTimer.current);
    setUndoToast(null);
    if (!toast) return;
    const status = beginAction();
    let error: string | null = null;
    try {
      await invoke("restore_note", { id: toast.id });
    } catch (e) {
      error = String(e);
    }
    await reloadNotes();
    if (error === null) status.say("Note restored.");
    else status.fail(error);
  };

  const renameNote = async (id: string, text: string) => {
    const title = text.trim();
    if (!title) return;
    await invoke("rename_note", { id, title }).catch(() => {});
    await reloadNotes();
  };

  const useFirstLineAsName = async (id: string) => {
    await invoke("rename_note", { id, title: "" }).catch(() => {});
    if (id === currentNoteIdRef.current) await saveCurrentNote();
    else await reloadNotes();
  };

  const loadSpaces = async () => {
    try {
      setSpaces(records.spaces(await invoke("list_spaces")));
    } catch {
      setSpaces([]);
    }
  };

  const addSpace = async (name: string) => {
    const trimmed = name.trim();
    if (!trimmed) return;
    await invoke("create_space", { name: trimmed }).catch(() => {});
    await loadSpaces();
  };

  const moveNoteToSpace = async (space: string | null) => {
    const id = currentNoteIdRef.current;
    if (!id) return;
    await invoke("set_note_space", { id, space }).catch(() => {});
    await reloadNotes();
  };

  // While temporary notes are listed, the list (and every badge) is refreshed each minute.
  useEffect(() => {
    if (!noteList.some((n) => n.expires > 0)) return;
    const timer = window.setInterval(() => void routines.current.reloadNotes(), TEMP_RELOAD_MS);
    return () => window.clearInterval(timer);
  }, [noteList]);

  // The last edit goes out before the page is hidden or closed.
  useEffect(() => {
    const flush = () => void flushPendingSave();
    const onVisibility = () => {
      if (document.visibilityState === "hidden") flush();
    };
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("pagehide", flush);
    window.addEventListener("beforeunload", flush);
    return () => {
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("pagehide", flush);
      window.removeEventListener("beforeunload", flush);
    };
    // flushPendingSave reads only refs, so the listeners never need renewing.
  }, []);

  useEffect(() => () => window.clearTimeout(undoTimer.current), []);

  const currentNote = useMemo(
    () => noteList.find((n) => n.id === currentNoteId) ?? null,
    [noteList, currentNoteId],
  );

  return {
    noteList,
    noteListRef,
    currentNoteId,
    currentNoteIdRef,
    currentNote,
    noteMarkdown,
    spaces,
    currentSpace,
    setCurrentSpace,
    undoToast,
    onEditorChange,
    currentMarkdown,
    flushPendingSave,
    saveCurrentNote,
    reloadNotes,
    openNote,
    switchToNote,
    newNote,
    newTempNote,
    newNoteFromMarkdown,
    startNewNote,
    leaveNotebook,
    deleteNote,
    undoLastRemoval,
    renameNote,
    useFirstLineAsName,
    loadSpaces,
    addSpace,
    moveNoteToSpace,
  };
}

export type Notebook = ReturnType<typeof useNotebook>;
