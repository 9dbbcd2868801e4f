// The clean notes of a fuse, kept apart from a failed fuse's error so that the note, the
// minutes and every later request only ever receive notes the service wrote.
import { failureText } from "../shell/statusLine";

export interface CleanNotesState {
  /** The clean notes of the last successful fuse (Markdown as the service wrote it). */
  cleanNotes: string;
  /** The line shown after a failed fuse ("❌ " and the error text); never sent anywhere. */
  fuseError: string;
  cleanNotesTruncated: boolean;
}

export const NO_CLEAN_NOTES: CleanNotesState = { cleanNotes: "", fuseError: "", cleanNotesTruncated: false };

export const NOTHING_TO_FUSE =
  "Nothing to fuse yet — hit “Start listening” to capture a meeting, or jot some notes in the notebook first.";
export const FUSE_TRUNCATED = "These notes stop before the end of the meeting — see the Notes tab.";
export const ADDED = "Added the clean notes to your note.";
export const REPLACED = "Replaced the note with the clean notes.";

export function fuseSucceeded(answer: unknown): CleanNotesState {
  const a = typeof answer === "object" && answer !== null ? (answer as Record<string, unknown>) : {};
  return {
    cleanNotes: typeof a.notes === "string" ? a.notes : "",
    fuseError: "",
    cleanNotesTruncated: a.truncated === true,
  };
}

export function fuseFailed(error: string): CleanNotesState {
  return { cleanNotes: "", fuseError: failureText(error), cleanNotesTruncated: false };
}

/** What the Notes tab's box shows, and whether the tab carries its dot. */
export function cleanNotesShown(state: CleanNotesState): string {
  return state.fuseError !== "" ? state.fuseError : state.cleanNotes;
}

/** The dated section that "Add to note" appends. */
export function meetingNotesMarkdown(cleanNotes: string, when: Date): string {
  return `## Meeting notes — ${when.toLocaleString()}\n\n${cleanNotes}`;
}
