// A new listing of the notebook, kept as close to the one shown as it can be: every summary that
// did not change stays the very object the page already holds, so its row is not drawn again,
// and a listing that changed nothing leaves the page untouched.
import type { NoteSummary } from "../types";
import { sameSummary } from "./listingDiff";

/** `next` with each summary equal to the one of `previous` under the same id replaced by that
 *  one; `previous` itself when nothing differs, order included. */
export function keepUnchanged(previous: NoteSummary[], next: NoteSummary[]): NoteSummary[] {
  const byId = new Map<string, NoteSummary>();
  for (const note of previous) byId.set(note.id, note);
  let changed = previous.length !== next.length;
  const merged = next.map((note, i) => {
    const old = byId.get(note.id);
    const kept = old && sameSummary(old, note) ? old : note;
    if (kept !== previous[i]) changed = true;
    return kept;
  });
  return changed ? merged : previous;
}
