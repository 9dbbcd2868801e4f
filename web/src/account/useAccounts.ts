// The page's account routines: what follows a sign-in, a switch, a sign-out, and entering and
// leaving the demo. Each change of account changes the notebook folder on the native side, so
// every one of them saves the open note before the change and never writes it afterwards.
import type { PartialBlock } from "@blocknote/core";
import { useRef } from "react";
import { call } from "../commands";
import { useNotebookActions } from "../notes/NotebookProvider";
import { useAppState } from "../shell/appState";
import { markdownToSafeBlocks } from "../templates/safeMarkdown";

export const LEFT_DEMO = "Left the demo — everything it made is gone.";
export const DEMO_OPENED =
  "Demo: invented clients, and nothing leaves this PC. The sample call is in the transcript; hit Fuse notes to see what Quillary makes of it.";
export const DEMO_FAILED = "Couldn't open the demo: ";

export interface DemoNote {
  id: string;
  minutes_ago: number;
  entities: string[];
  sample_call: boolean;
  markdown: string;
}

/** The demo notes and the sample call of an `enter_demo` answer. */
export function readDemo(value: unknown): { notes: DemoNote[]; transcript: string } {
  const v = value && typeof value === "object" ? (value as Record<string, unknown>) : {};
  const notes = Array.isArray(v.notes) ? v.notes : [];
  const call = v.sampleCall && typeof v.sampleCall === "object" ? (v.sampleCall as Record<string, unknown>) : {};
  return {
    notes: notes
      .filter((n) => n && typeof n === "object" && typeof n.id === "string")
      .map((n) => ({
        id: n.id,
        minutes_ago: typeof n.minutes_ago === "number" ? n.minutes_ago : 0,
        entities: Array.isArray(n.entities) ? n.entities.filter((e: unknown) => typeof e === "string") : [],
        sample_call: n.sample_call === true,
        markdown: typeof n.markdown === "string" ? n.markdown : "",
      })),
    transcript: typeof call.transcript === "string" ? call.transcript : "",
  };
}

/** The demo note's title: its first top-level heading. */
export function demoTitle(markdown: string): string {
  for (const line of markdown.split("\n")) {
    const m = line.match(/^#\s+(.*)$/);
    if (m && m[1].trim()) return m[1].trim();
  }
  return "Untitled";
}

export interface AccountDeps {
  recording: () => boolean;
  loadEntities: () => Promise<void>;
  loadTemplates: () => Promise<void>;
  loadTimeState: () => Promise<void>;
  /** Clears the last call's state (transcript, clean notes, extraction, time offer, side rail). */
  resetCallState: () => void;
  /** Leaves the CRM view and forgets the records. */
  clearEntities: () => void;
  /** The call's transcript: the demo fills it with its sample call. */
  setTranscript: (transcript: string) => void;
}

/** The account routines, over the notebook of the page. */
export function useAccounts(deps: AccountDeps) {
  const { loadAuthStatus, setSignInOpen, beginAction, openCallPanel } = useAppState();
  const { notebook, editor } = useNotebookActions();
  const d = useRef(deps);
  d.current = deps;
  const parseMarkdown = (markdown: string) => editor.tryParseMarkdownToBlocks(markdown) as PartialBlock[];

  /** Shows the notebook of the account now active. `keepOpen`: the open note stays open when
   *  the new notebook holds it (the local notes moved into a first account). */
  const showActiveNotebook = async (keepOpen: boolean) => {
    const open = notebook.currentNoteIdRef.current;
    notebook.leaveNotebook();
    await notebook.loadSpaces();
    const list = await notebook.reloadNotes();
    if (keepOpen && open && list.some((n) => n.id === open)) await notebook.openNote(open);
    else if (list.length > 0) await notebook.openNote(list[0].id);
    else await notebook.startNewNote();
  };

  const startLoads = () => {
    void d.current.loadEntities();
    void d.current.loadTemplates();
    void d.current.loadTimeState();
  };

  const reloadAfterAccountChange = async () => {
    await loadAuthStatus();
    startLoads();
    await showActiveNotebook(false);
  };

  /** The sign-in screen finished: the account is stored and active, and the local notebook has
   *  been moved into it. */
  const signInDone = async () => {
    setSignInOpen(false);
    await loadAuthStatus();
    startLoads();
    await showActiveNotebook(true);
  };

  /** Cancel reloads nothing, at any step. */
  const signInCancelled = () => setSignInOpen(false);

  const enterDemo = async () => {
    const deps = d.current;
    if (deps.recording()) return;
    const status = beginAction();
    await notebook.saveCurrentNote();
    let demo;
    try {
      demo = readDemo(await call("enter_demo"));
    } catch (e) {
      status.fail(String(e), DEMO_FAILED);
      return;
    }
    notebook.leaveNotebook();
    for (const note of demo.notes) {
      const blocks = markdownToSafeBlocks(parseMarkdown, note.markdown);
      await call("seed_demo_note", {
        id: note.id,
        title: demoTitle(note.markdown),
        blocks: JSON.stringify(blocks),
        minutesAgo: note.minutes_ago,
        entities: note.entities,
      }).catch(() => {});
    }
    setSignInOpen(false);
    deps.resetCallState();
    await loadAuthStatus();
    void deps.loadEntities();
    await notebook.loadSpaces();
    const list = await notebook.reloadNotes();
    const sample = demo.notes.find((n) => n.sample_call);
    if (sample) await notebook.openNote(sample.id);
    else if (list.length > 0) await notebook.openNote(list[0].id);
    else await notebook.startNewNote();
    deps.setTranscript(demo.transcript);
    openCallPanel("transcript");
    status.say(DEMO_OPENED);
  };

  const leaveDemo = async (openSignIn: boolean) => {
    const deps = d.current;
    if (deps.recording()) return;
    const status = beginAction();
    // The open demo note goes with the demo.
    notebook.leaveNotebook();
    await call("leave_demo").catch(() => {});
    deps.resetCallState();
    deps.clearEntities();
    await reloadAfterAccountChange();
    status.say(LEFT_DEMO);
    if (openSignIn) setSignInOpen(true);
  };

  return { reloadAfterAccountChange, signInDone, signInCancelled, enterDemo, leaveDemo };
}
