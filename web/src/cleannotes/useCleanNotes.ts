// Fusing the transcript and the open note into clean notes, and copying them into the note.
import { call } from "../commands";
import { useRef, useState } from "react";
import type { PartialBlock } from "@blocknote/core";
import { errorText } from "../bridge";
import { useNotebookActions } from "../notes/NotebookProvider";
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
  transcript: string;
}

/** Fuses the open note of the notebook with `transcript`, and writes into its editor. */
export function useCleanNotes(options: CleanNotesOptions) {
  const { setStatusMessage, beginAction, openCallPanel, setCallPanelTab } = useAppState();
  const { notebook, editor } = useNotebookActions();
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
    const scratch = notebook.currentMarkdown();
    const transcript = o.transcript;
    if (transcript.trim() === "" && scratch.trim() === "") {
      setStatusMessage(NOTHING_TO_FUSE);
      return;
    }
    setFusing(true);
    openCallPanel();
    const status = beginAction();
    try {
      const next = fuseSucceeded(await call("fuse_notes", { scratch, transcript }));
      setState(next);
      setCallPanelTab("notes");
      if (next.cleanNotesTruncated) status.say(FUSE_TRUNCATED);
    } catch (error) {
      setState(fuseFailed(errorText(error)));
    }
    setFusing(false);
  };

  // Clean notes are written by the service: no raw HTML, no links but web and e-mail ones.
  const parse = (markdown: string): PartialBlock[] =>
    markdownToSafeBlocks((md) => editor.tryParseMarkdownToBlocks(md) as PartialBlock[], markdown);

  const addCleanNotesToNote = () => {
    if (state.cleanNotes.trim() === "") return;
    const blocks = parse(meetingNotesMarkdown(state.cleanNotes, new Date()));
    const doc = editor.document;
    if (doc.length > 0) editor.insertBlocks(blocks, doc[doc.length - 1], "after");
    else editor.replaceBlocks(doc, blocks);
    setStatusMessage(ADDED);
  };

  const replaceNoteWithCleanNotes = () => {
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
