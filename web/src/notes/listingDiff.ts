// A listing of the notebook told as a change of the one before it, so that the side that reads
// the answer (off the page's thread) hands over only what changed: which earlier summary each
// row is, and the summaries that are new or differ.
import * as records from "../records";
import type { NoteSummary } from "../types";

export function sameSummary(a: NoteSummary, b: NoteSummary): boolean {
  return (
    a.id === b.id &&
    a.title === b.title &&
    a.created === b.created &&
    a.updated === b.updated &&
    a.space === b.space &&
    a.custom_title === b.custom_title &&
    a.expires === b.expires &&
    a.entities.length === b.entities.length &&
    a.entities.every((e, i) => e === b.entities[i])
  );
}

/** The new listing against the one before: `order[i]` is the index in `before` of the summary
 *  at row i when it is unchanged, else `-1 - k` for `fresh[k]`. `same`: nothing differs, order
 *  included. */
export interface ListingChange {
  order: Int32Array;
  fresh: NoteSummary[];
  same: boolean;
}

export function listingChange(before: readonly NoteSummary[], next: readonly NoteSummary[]): ListingChange {
  const at = new Map<string, number>();
  before.forEach((note, i) => at.set(note.id, i));
  const order = new Int32Array(next.length);
  const fresh: NoteSummary[] = [];
  let same = before.length === next.length;
  next.forEach((note, i) => {
    const j = at.get(note.id);
    if (j !== undefined && sameSummary(before[j], note)) {
      order[i] = j;
      if (j !== i) same = false;
    } else {
      order[i] = -1 - fresh.length;
      fresh.push(note);
      same = false;
    }
  });
  return { order, fresh, same };
}

/** The listing a change describes, built from the summaries of `before` it names. */
export function applyListingChange(before: readonly NoteSummary[], change: ListingChange): NoteSummary[] {
  const list = new Array<NoteSummary>(change.order.length);
  for (let i = 0; i < list.length; i++) {
    const k = change.order[i];
    list[i] = k >= 0 ? before[k] : change.fresh[-1 - k];
  }
  return list;
}

/** What a `list_notes` answer's envelope says: the summaries, or the error it failed with. */
export function readListingText(text: string): { ok: true; notes: NoteSummary[] } | { ok: false; error: string } {
  let envelope: unknown;
  try {
    envelope = JSON.parse(text);
  } catch (e) {
    return { ok: false, error: "invoke: unreadable answer: " + String(e) };
  }
  const answer = envelope as { ok?: unknown; value?: unknown; error?: unknown } | null;
  if (!answer || typeof answer !== "object") return { ok: false, error: "invoke: unreadable answer" };
  if (answer.ok !== true) return { ok: false, error: String(answer.error) };
  return { ok: true, notes: records.noteSummaries(answer.value) };
}

export interface ListingRequest {
  /** The `list_notes` answer's envelope as it came. */
  text: string;
  /** The listing the page holds, by the number the teller gave it; -1 for another one. */
  base: number;
}

export type ListingReply = ({ ok: true; listing: number } & ListingChange) | { ok: false; error: string };

/** The worker's side: tells each answer as a change of the listing it told last. */
export class ListingTeller {
  private last: { listing: number; notes: NoteSummary[] } = { listing: 0, notes: [] };

  tell({ text, base }: ListingRequest): ListingReply {
    const read = readListingText(text);
    if (!read.ok) return read;
    const before = base === this.last.listing ? this.last.notes : [];
    const change = listingChange(before, read.notes);
    this.last = { listing: this.last.listing + 1, notes: read.notes };
    return { ok: true, listing: this.last.listing, ...change };
  }
}
