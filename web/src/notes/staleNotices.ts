// Words of the notebook's in the status row that speak of a moment: each goes once it no longer
// applies, rather than staying until something else is said.
import { useEffect } from "react";
import { useAppState } from "../shell/appState";
import { RESTORED_MESSAGE, TEMP_NOTE_MESSAGE, type Notebook } from "./useNotebook";

/** How long the word that a removed note came back stays: as long as the offer to undo it was shown. */
export const RESTORED_NOTICE_MS = 7000;

export function useStaleNotices(notebook: Pick<Notebook, "currentNote">) {
  const { statusMessage, withdrawStatus } = useAppState();
  const open = notebook.currentNote;

  // The self-destruct line speaks of the temporary note open in the editor: it goes once the
  // open note is an ordinary one (the user moved on, or the temporary note expired). While the
  // note just made is not listed yet, nothing is known of it and the line stays.
  const ordinaryOpen = open !== null && open.expires === 0;
  useEffect(() => {
    if (statusMessage === TEMP_NOTE_MESSAGE && ordinaryOpen) withdrawStatus(TEMP_NOTE_MESSAGE);
  }, [statusMessage, ordinaryOpen, withdrawStatus]);

  useEffect(() => {
    if (statusMessage !== RESTORED_MESSAGE) return;
    const timer = window.setTimeout(() => withdrawStatus(RESTORED_MESSAGE), RESTORED_NOTICE_MS);
    return () => window.clearTimeout(timer);
  }, [statusMessage, withdrawStatus]);
}
