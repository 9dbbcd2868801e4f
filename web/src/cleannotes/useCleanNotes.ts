// Fusing the transcript and the open note into clean notes, and copying them into the note.
import { useRef, useState } from "react";
import type { PartialBlock } from "@blocknote/core";
import { errorText, invoke } from "../bridge";
import type { Editor } from "../notes/useNotebook";
import { useAppState } from "../shell/appState";
import { markdownToSafeBlocks } from "../templates/safeMarkdown";
import {
  ADDED,
  FUSE_TRUNCATED,
  NOTHING_TO_FUSE,
  NO_CLEAN_NOTES,
  REPLACED,
  fuseFailed,
  cleanNotesShown,
  fuseSucceeded,
  meetingNotesMarkdown,
  type CleanNotesState,
} from "./cleanNotes";

export interface CleanNotesOptions {
  editor: Editor;
  transcript: string;
  noteMarkdown: () => string;
}

export function useCleanNotes(options: CleanNotesOptions) {
  const { setStatusMessage, beginAction, openCallPanel, setCallPanelTab } = useAppState();
  const [state, setState] = useState<CleanNotesState>(NO_CLEAN_NOTES);
  const [fusing, setFusingState] = useState(false);
  const fusingNow = useRef(false);
  const opts = useRef(options);
  opts.current = options;

  const setFusing = (on: boolean) => {
    fusingNow.current = on;
    setFusingState(on);
  };

  const fuseNotes = async () => {
    const o = opts.current;
    if (fusingNow.current) return;
    const scratch = o.noteMarkdown();
    const transcript = o.transcript;
    if (transcript.trim() === "" && scratch.trim() === "") {
      setStatusMessage(NOTHING_TO_FUSE);
      return;
    }
    setFusing(true);
    openCallPanel();
    const status = beginAction();
    try {
      const next = fuseSucceeded(await invoke("fuse_notes", { scratch, transcript }));
      setState(next);
      setCallPanelTab("notes");
      if (next.cleanNotesTruncated) status.say(FUSE_TRUNCATED);
    } catch (error) {
      setState(fuseFailed(errorText(error)));
    }
    setFusing(false);
  };

  // Clean notes are written by the service: no raw HTML, no links but web and e-mail ones.
  const parse = (markdown: string): PartialBlock[] => {
    const { editor } = opts.current;
    return markdownToSafeBlocks((md) => editor.tryParseMarkdownToBlocks(md) as PartialBlock[], markdown);
  };

  const addCleanNotesToNote = () => {
    const { editor } = opts.current;
    if (state.cleanNotes.trim() === "") return;
    const blocks = parse(meetingNotesMarkdown(state.cleanNotes, new Date()));
    const doc = editor.document;
    if (doc.length > 0) editor.insertBlocks(blocks, doc[doc.length - 1], "after");
    else editor.replaceBlocks(doc, blocks);
    setStatusMessage(ADDED);
  };

  const replaceNoteWithCleanNotes = () => {
    const { editor } = opts.current;
    if (state.cleanNotes.trim() === "") return;
    editor.replaceBlocks(editor.document, parse(state.cleanNotes));
    setStatusMessage(REPLACED);
  };

  return {
    ...state,
    /** What the Notes tab shows: the clean notes, or the failed fuse's error line. The
     *  extraction and the quote read this, as they read the notes of a good fuse. */
    shownNotes: cleanNotesShown(state),
    fusing,
    isFusing: () => fusingNow.current,
    fuseNotes,
    addCleanNotesToNote,
    replaceNoteWithCleanNotes,
    clearCleanNotes: () => setState(NO_CLEAN_NOTES),
  };
}

export type CleanNotes = ReturnType<typeof useCleanNotes>;
