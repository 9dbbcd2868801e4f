// The notebook side of the page: the open note, the list, spaces, the autosave and every
// routine that changes which note the editor shows.
//
// Two rules keep notes safe. The open note's id and the editor's document always change
// together, in one synchronous step, so a save can never pair one note's id with another note's
// text. And a save is only ever sent for a document the page may write back: a note that failed
// to load (or that the editor could not show) is not saved until the user really edits it, and a
// note that was deleted or vanished is never saved again, so it is never recreated. A document
// that is as it was loaded or last saved is not sent at all: a save tells the store the note was
// touched (a temporary note's timer starts again), and a note only looked at was not.
import { call } from "../commands";
import { useEffect, useMemo, useRef, useState } from "react";
import type { PartialBlock } from "@blocknote/core";

import * as records from "../records";
import { useAppState } from "../shell/appState";
import { failureText, type StatusVoice } from "../shell/statusLine";
import type { NoteSummary, Space } from "../types";
import { markdownToSafeBlocks } from "../templates/safeMarkdown";
import type { Editor } from "./editor";
import { focusEditorAtEnd } from "./editorFocus";
import { useKeptAsideNotice } from "./keptAside";
import { newNoteId } from "./noteIds";
import { forgetEarlyListing, ListingReader } from "./listing";
import { noteTitleFromMarkdown, UNTITLED } from "./noteTitle";
import { TypeAhead } from "./typeAhead";

export type { Editor } from "./editor";

export const AUTOSAVE_MS = 600;
const AUTOSAVE_RETRY_MS = 50;
export const TEMP_NOTE_MESSAGE = "🕶️ This note will self-destruct 30 minutes after you last touch it. Paste away.";
export const RESTORED_MESSAGE = "Note restored.";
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

export function useNotebook(editor: Editor): Notebook {
  const { state, actions } = useNotebookParts(editor);
  return useMemo(() => ({ ...state, ...actions }), [state, actions]);
}

/** The notebook in two parts: its `state`, new with each change, and its `actions`, made once for
 *  the notebook's life. The actions read what they need of the state from the refs beside it, so
 *  anything drawn with them never needs drawing again for them. */
export function useNotebookParts(editor: Editor) {
  const { beginAction, withdrawStatus } = useAppState();
  useKeptAsideNotice();
  const [noteList, setNoteListState] = useState<NoteSummary[]>([]);
  const noteListRef = useRef<NoteSummary[]>([]);
  const [currentNoteId, setCurrentNoteIdState] = useState<string | null>(null);
  const currentNoteIdRef = useRef<string | null>(null);
  const [noteMarkdown, setNoteMarkdown] = useState("");
  const [spaces, setSpacesState] = useState<Space[]>([]);
  const [currentSpace, setCurrentSpaceState] = useState<string | null>(null);
  const [undoToast, setUndoToastState] = useState<UndoToastState | null>(null);
  const undoTimer = useRef<number | undefined>(undefined);

  const autosaveTimer = useRef<number | undefined>(undefined);
  // Set while the page itself replaces the document, so that change is not taken for an edit.
  const applyingDocument = useRef(false);
  // The open document must not be written back until the user edits it.
  const saveBlocked = useRef(false);
  // Notes the page deleted itself: their leaving the list is no expiry.
  const removedByPage = useRef(new Set<string>());
  // Keys typed while a choice of note is carried out, each for the note it was typed for.
  const [typeAhead] = useState(() => new TypeAhead());
  // Listings are read one at a time, each applied before the next is asked for.
  const [listings] = useState(() => new ListingReader());
  // What the actions read of the state, always as last set.
  const spacesRef = useRef<Space[]>([]);
  const currentSpaceRef = useRef<string | null>(null);
  const undoToastRef = useRef<UndoToastState | null>(null);
  // The open note's document as the store has it (loaded, or sent in the last save).
  const stored = useRef<{ id: string | null; text: string | null }>({ id: null, text: null });
  // A save that fails is retried by the next autosave, but the user is told: typing on while
  // nothing is stored would otherwise go unnoticed. The notice goes once the store takes a save.
  const failureShown = useRef<string | null>(null);
  // The user's choices of a note, carried out one after the other (see `choose`).
  const choices = useRef<Promise<void>>(Promise.resolve());

  const [actions] = useState(() => {
    const typeShown = () => {
      const text = typeAhead.takeShown();
      if (text) editor.insertInlineContent(text);
    };

    const setCurrent = (id: string | null) => {
      currentNoteIdRef.current = id;
      setCurrentNoteIdState(id);
    };
    const setList = (list: NoteSummary[]) => {
      noteListRef.current = list;
      setNoteListState(list);
    };

    const setSpaces = (list: Space[]) => {
      spacesRef.current = list;
      setSpacesState(list);
    };
    const setCurrentSpace = (space: string | null) => {
      currentSpaceRef.current = space;
      setCurrentSpaceState(space);
    };
    const setUndoToast = (toast: UndoToastState | null) => {
      undoToastRef.current = toast;
      setUndoToastState(toast);
    };

    const markdownOf = () => editor.blocksToMarkdownLossy(editor.document);

    /** The open note as markdown at this moment (what Fuse, Send and the assistant send). */
    const currentMarkdown = (): string => {
      try {
        return markdownOf();
      } catch {
        return "";
      }
    };

    const cancelAutosave = () => {
      if (autosaveTimer.current !== undefined) window.clearTimeout(autosaveTimer.current);
      autosaveTimer.current = undefined;
    };

    /** Sends the save of the open note right now, synchronously, so that it also goes out when
     *  the page is about to be hidden or closed. Resolves to whether the store took it; null when
     *  nothing was sent (no note, a blocked one, or, unless `force`, a document the store already
     *  holds). */
    const sendSave = (force = false): Promise<boolean> | null => {
      const id = currentNoteIdRef.current;
      if (!id || saveBlocked.current) return null;
      const blocks = editor.document;
      const text = JSON.stringify(blocks);
      const known = stored.current;
      if (!force && known.id === id && known.text === text) return null;
      const title = noteTitleFromMarkdown(() => editor.blocksToMarkdownLossy(blocks));
      stored.current = { id, text };
      const status = beginAction();
      return call("save_note", { id, title, blocks: text }).then(
        () => {
          savedOk();
          return true;
        },
        (error) => {
          // The store may not hold this text: the next save must go out.
          if (stored.current.id === id && stored.current.text === text) stored.current = { id, text: null };
          saveFailed(error, status);
          return false;
        },
      );
    };

    const saveFailed = (error: unknown, status: StatusVoice) => {
      const text = failureText(String(error), SAVE_FAILED);
      failureShown.current = text;
      status.say(text);
    };
    const savedOk = () => {
      const shown = failureShown.current;
      if (shown === null) return;
      failureShown.current = null;
      withdrawStatus(shown);
    };

    /** Sends a pending autosave now instead of later. */
    const flushPendingSave = (): Promise<boolean> | null => {
      if (autosaveTimer.current === undefined) return null;
      cancelAutosave();
      const sent = sendSave();
      sent?.then((ok) => {
        if (ok) void reloadNotes();
      });
      return sent;
    };

    const fireAutosave = () => {
      // While the notebook is being listed the save waits, still pending (a close sends it at
      // once): the store takes it only once the listing is done, and the window would wait too.
      if (listings.reading) {
        autosaveTimer.current = window.setTimeout(fireAutosave, AUTOSAVE_RETRY_MS);
        return;
      }
      autosaveTimer.current = undefined;
      try {
        setNoteMarkdown(markdownOf());
      } catch {
        /* the title falls back the same way */
      }
      void saveCurrentNote();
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
     *  back; a document the editor cannot show is replaced by one empty paragraph and never is.
     *  No save follows until the document is edited; the caller's setOpen then records it as the
     *  note's stored document. */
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
      cancelAutosave();
      stored.current = { id: null, text: null };
    };

    /** The open note is now `id`, with the document in the editor as the store holds it. Its
     *  markdown is taken now, as no autosave follows until it is edited. */
    const setOpen = (id: string | null) => {
      setCurrent(id);
      stored.current = { id, text: id ? JSON.stringify(editor.document) : null };
      try {
        setNoteMarkdown(id ? markdownOf() : "");
      } catch {
        setNoteMarkdown("");
      }
    };

    const reloadNotes = async (): Promise<NoteSummary[]> => {
      let listed: { previous: NoteSummary[]; list: NoteSummary[]; gone?: NoteSummary[] };
      try {
        listed = await listings.read(
          () => noteListRef.current,
          (list) => {
            if (list !== noteListRef.current) setList(list);
          },
        );
      } catch {
        // A failed listing says nothing about the store: keep what is shown rather than treat
        // every note as gone.
        return noteListRef.current;
      }
      await handleDepartures(listed.previous, listed.list, listed.gone);
      return listed.list;
    };

    const saveCurrentNote = async (force = false) => {
      cancelAutosave();
      const sent = sendSave(force);
      if (sent && (await sent)) await reloadNotes();
    };

    const loadNoteIntoEditor = async (id: string) => {
      let text: unknown = "";
      let readable = true;
      try {
        text = await call("load_note", { id });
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
      // Keys pressed before the user chose this note belong to the note still shown, and so does
      // an edit made while the note was loading.
      typeShown();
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
      setOpen(id);
    };

    /** The space a note made now belongs to: the one the list shows, so that the new note appears
     *  in the list being looked at. None while the list shows every note, or when the chosen space
     *  is not among this notebook's spaces. */
    const spaceForNewNote = (): string | null => {
      const space = currentSpaceRef.current;
      return space !== null && spacesRef.current.some((s) => s.id === space) ? space : null;
    };

    /** Puts a note just stored into `space`; a failure leaves it outside any space, as the listing
     *  that follows shows. */
    const placeInSpace = async (id: string, space: string | null) => {
      if (space !== null) await call("set_note_space", { id, space }).catch(() => {});
    };

    /** Stores the note the page has just made and opened; resolves to whether the store took it. */
    const storeNewNote = (id: string, title: string): Promise<boolean> => {
      const status = beginAction();
      return call("save_note", { id, title, blocks: JSON.stringify(editor.document) }).then(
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

    /** A fresh "Untitled" note in the editor, stored at once (in `space`, when given). */
    const startNewNote = async (space: string | null = null) => {
      flushPendingSave();
      const id = newNoteId();
      applyDocument(null, true);
      setOpen(id);
      if (await storeNewNote(id, UNTITLED)) await placeInSpace(id, space);
      await reloadNotes();
    };

    /** Leaves a note that is no longer in the store: its pending save is dropped, then the newest
     *  note is opened, or a new one started when none is left (in the space the list shows). */
    const leaveGoneNote = async (list: NoteSummary[]) => {
      cancelAutosave();
      saveBlocked.current = true;
      if (list.length > 0) await openNote(list[0].id);
      else await startNewNote(spaceForNewNote());
    };

    /** Reacts to notes that left the list since the previous listing: the open note is left, and
     *  temporary notes that the page did not delete have expired, announced with an undo. This
     *  runs after every listing, so an expiry that a listing itself carried out is announced the
     *  same way as one the sweep reports. */
    const handleDepartures = async (previous: NoteSummary[], list: NoteSummary[], told?: NoteSummary[]) => {
      // A listing that changed nothing comes back as the very list shown: no note left it, and
      // tens of thousands of ids need not be gathered to tell (unless a note the page deleted
      // is still listed, and so no longer counts as removed by the page). Nor when the listing
      // told which notes left it (`told`).
      if (list === previous && removedByPage.current.size === 0) return;
      let gone: NoteSummary[];
      if (told && removedByPage.current.size === 0) gone = told;
      else {
        const present = new Set(list.map((n) => n.id));
        for (const id of removedByPage.current) if (present.has(id)) removedByPage.current.delete(id);
        gone = previous.filter((n) => !present.has(n.id));
      }
      if (gone.length === 0) return;
      const expired = gone.find((n) => n.expires > 0 && !removedByPage.current.has(n.id));
      if (expired) {
        showToast({ id: expired.id, title: expired.title || "Temp note", boom: true }, EXPIRY_TOAST_MS);
      }
      const open = currentNoteIdRef.current;
      if (open && gone.some((n) => n.id === open)) await leaveGoneNote(list);
    };

    // Both are the user's own choice of a note to work in: the keyboard follows, so typing goes
    // into the note without a click in its text first, and what is typed while the note is being
    // opened goes into it too. Choices are carried out one after the other, in the order made: a
    // click on a note while the previous choice is still being opened is not taken for a click on
    // the note already open.
    const choose = (open: () => Promise<void>, at: number): Promise<void> => {
      const choice = typeAhead.choose(at);
      const run = async () => {
        try {
          await typeAhead.settled(choice);
          typeShown();
          await open();
        } finally {
          typeAhead.showing(choice);
          focusEditorAtEnd(editor);
          typeShown();
        }
      };
      const next = choices.current.then(run, run);
      choices.current = next.catch(() => {});
      return next;
    };

    /** `at`: when the user chose the note (the click's event time); now when not given. */
    const switchToNote = (id: string, at = performance.now()) =>
      choose(async () => {
        if (id === currentNoteIdRef.current) return;
        await saveCurrentNote();
        await openNote(id);
      }, at);

    const newNote = (at = performance.now()) => {
      const space = spaceForNewNote();
      return choose(async () => {
        await saveCurrentNote();
        typeShown();
        await startNewNote(space);
      }, at);
    };

    const newTempNote = async () => {
      const status = beginAction();
      const space = spaceForNewNote();
      await saveCurrentNote();
      let id: unknown;
      try {
        id = await call("create_temp_note");
      } catch {
        return;
      }
      if (typeof id !== "string" || !id) return;
      flushPendingSave();
      applyDocument(null, true);
      setOpen(id);
      await placeInSpace(id, space);
      await reloadNotes();
      status.say(TEMP_NOTE_MESSAGE);
      window.setTimeout(() => editor.focus(), 80);
    };

    const newNoteFromMarkdown = async (markdown: string) => {
      const space = spaceForNewNote();
      await saveCurrentNote();
      // Template bodies come from other people: no raw HTML, no links but web and e-mail ones.
      const blocks = markdownToSafeBlocks((md) => editor.tryParseMarkdownToBlocks(md) as PartialBlock[], markdown);
      flushPendingSave();
      const id = newNoteId();
      applyDocument(blocks, true);
      setOpen(id);
      if (await storeNewNote(id, noteTitleFromMarkdown(markdownOf))) await placeInSpace(id, space);
      await reloadNotes();
    };

    /** The notebook folder is changing (another account, the demo): a save still waiting for its
     *  timer belongs to the notebook being left and must never be written into the next one, and
     *  the notes of that notebook have not expired or vanished, they are simply elsewhere. */
    const leaveNotebook = () => {
      forgetEarlyListing();
      cancelAutosave();
      saveBlocked.current = true;
      removedByPage.current.clear();
      setList([]);
      setOpen(null);
    };

    const deleteNote = async (id: string) => {
      const title = noteListRef.current.find((n) => n.id === id)?.title || UNTITLED;
      removedByPage.current.add(id);
      if (id === currentNoteIdRef.current) {
        cancelAutosave();
        saveBlocked.current = true;
      }
      await call("delete_note", { id }).catch(() => {});
      const list = await reloadNotes();
      // The listing leaves the open note when it is gone; this covers a note the list never held.
      if (currentNoteIdRef.current === id && !list.some((n) => n.id === id)) await leaveGoneNote(list);
      showToast({ id, title, boom: false }, DELETE_TOAST_MS);
    };

    const undoLastRemoval = async () => {
      const toast = undoToastRef.current;
      window.clearTimeout(undoTimer.current);
      setUndoToast(null);
      if (!toast) return;
      const status = beginAction();
      let error: string | null = null;
      try {
        await call("restore_note", { id: toast.id });
      } catch (e) {
        error = String(e);
      }
      await reloadNotes();
      if (error === null) status.say(RESTORED_MESSAGE);
      else status.fail(error);
    };

    const renameNote = async (id: string, text: string) => {
      const title = text.trim();
      if (!title) return;
      await call("rename_note", { id, title }).catch(() => {});
      await reloadNotes();
    };

    const useFirstLineAsName = async (id: string) => {
      await call("rename_note", { id, title: "" }).catch(() => {});
      // The open note's save writes the title from its first line, even when its text is as stored.
      if (id === currentNoteIdRef.current) await saveCurrentNote(true);
      else await reloadNotes();
    };

    const loadSpaces = async () => {
      try {
        setSpaces(records.spaces(await call("list_spaces")));
      } catch {
        setSpaces([]);
      }
    };

    const addSpace = async (name: string) => {
      const trimmed = name.trim();
      if (!trimmed) return;
      await call("create_space", { name: trimmed }).catch(() => {});
      await loadSpaces();
    };

    const moveNoteToSpace = async (space: string | null) => {
      const id = currentNoteIdRef.current;
      if (!id) return;
      await call("set_note_space", { id, space }).catch(() => {});
      await reloadNotes();
    };

    return {
      setCurrentSpace,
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
      noteListRef,
      currentNoteIdRef,
      currentSpaceRef,
    };
  });

  // While temporary notes are listed, the list (and every badge) is refreshed each minute.
  useEffect(() => {
    if (!noteList.some((n) => n.expires > 0)) return;
    const timer = window.setInterval(() => void actions.reloadNotes(), TEMP_RELOAD_MS);
    return () => window.clearInterval(timer);
  }, [noteList, actions]);

  useEffect(() => typeAhead.listen(), [typeAhead]);

  // The first frame that shows notes in the rail is marked on the page's timeline, for the
  // launch's figures: the rows are drawn by then (the rail places them before the frame).
  const shownMarked = useRef(false);
  useEffect(() => {
    if (shownMarked.current || noteList.length === 0) return;
    shownMarked.current = true;
    if (typeof requestAnimationFrame === "undefined" || typeof performance === "undefined" || !performance.mark) return;
    requestAnimationFrame(() => performance.mark("listing:shown"));
  }, [noteList]);

  // The last edit goes out before the page is hidden or closed.
  useEffect(() => {
    const flush = () => void actions.flushPendingSave();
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
  }, [actions]);

  useEffect(() => () => window.clearTimeout(undoTimer.current), []);

  const currentNote = useMemo(() => noteList.find((n) => n.id === currentNoteId) ?? null, [noteList, currentNoteId]);
  const state = useMemo(
    () => ({ noteList, currentNoteId, currentNote, noteMarkdown, spaces, currentSpace, undoToast }),
    [noteList, currentNoteId, currentNote, noteMarkdown, spaces, currentSpace, undoToast],
  );
  return { state, actions };
}

/** What changes with the notebook: the list, the open note, the spaces, the undo notice. */
export type NotebookState = ReturnType<typeof useNotebookParts>["state"];
/** What acts on the notebook; each keeps its identity for the notebook's life. */
export type NotebookActions = ReturnType<typeof useNotebookParts>["actions"];
export type Notebook = NotebookState & NotebookActions;
