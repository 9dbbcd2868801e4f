// A listing of the notebook told as a change of the one before it, so that the side that reads
// the answer (off the page's thread) hands over only what changed: which earlier summary each
// row is, and the summaries that are new or differ. That side reads the answer's bytes where
// they lie and parses only the records whose bytes changed, so that a listing of tens of
// thousands of notes leaves it no copy of them to collect.
import { indexRecords, type RecordIndex } from "../answerBytes";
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
  return listingChangeFromStamps(compareForm(before), next, compareForm(next).stamps);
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
  /** The `list_notes` answer's envelope as it came, as text or as its UTF-8 bytes. */
  text: string | Uint8Array;
  /** The listing the page holds, by the number the teller gave it; -1 for another one. */
  base: number;
  /** The page read this listing itself: it is only learnt, and the reply tells no change. */
  learn?: boolean;
}

/** A listing the worker fetches itself from the one-time address the bridge gave for it, so that
 *  its text never passes through the page's thread. */
export interface FetchedListingRequest {
  url: string;
  base: number;
  learn?: boolean;
}

/** What the page sends the worker: a listing's bytes may come in pieces, each but the last in a
 *  message of its own, and the request with the last piece; or the address to fetch it from. */
export type ListingMessage = { piece: Uint8Array } | ListingRequest | FetchedListingRequest;

/** `unfetched`: the text could not be fetched (its address was used or had expired), so the page
 *  asks for the listing again the other way. */
export type ListingReply =
  ({ ok: true; listing: number } & ListingChange) | { ok: false; error: string; unfetched?: boolean };

/** A summary's compare form: a 53-bit hash of every field the page shows or acts on. Two
 *  summaries of one note with the same stamp are taken as equal; a change that kept the stamp
 *  would need a hash collision between two versions of the same note (odds of 2^-53). */
export function summaryStamp(note: NoteSummary): number {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  const mix = (code: number) => {
    h1 = Math.imul(h1 ^ code, 2654435761);
    h2 = Math.imul(h2 ^ code, 1597334677);
  };
  // Each text goes in with its length first, so that no two lists of texts read alike.
  const add = (text: string) => {
    mix(text.length);
    for (let i = 0; i < text.length; i++) mix(text.charCodeAt(i));
  };
  const addNumber = (value: number) => add(String(value));
  add(note.id);
  add(note.title);
  addNumber(note.created);
  addNumber(note.updated);
  if (note.space === null) mix(-1);
  else add(note.space);
  mix(note.custom_title ? 1 : 0);
  addNumber(note.expires);
  mix(note.entities.length);
  for (const entity of note.entities) add(entity);
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return 4294967296 * (2097151 & h2) + (h1 >>> 0);
}

/** What is kept of a listing to tell the next one against: each row's note, by a hash of its
 *  id (`keys`), and its compare form, not the summaries themselves (at tens of thousands of notes
 *  those would be a second copy of the whole listing). All of it is in typed arrays: a listing
 *  told leaves no objects to collect but those of the notes that changed, where a map of the
 *  ids, and the ids read for it, were tens of thousands of objects with every autosave.
 *
 *  Two ids of one hash may have their rows mistaken for each other's; each row's compare form
 *  holds its id, so the note is then taken for changed and read again. */
interface CompareForm {
  keys: Float64Array;
  stamps: Float64Array;
  /** Open addressing over `keys`: a slot holds a row + 1, or 0. */
  table: Int32Array;
}

function formOf(keys: Float64Array, stamps: Float64Array): CompareForm {
  let slots = 16;
  while (slots < keys.length * 2) slots *= 2;
  const table = new Int32Array(slots);
  for (let row = 0; row < keys.length; row++) {
    let slot = (keys[row] >>> 0) & (slots - 1);
    while (table[slot] !== 0) slot = (slot + 1) & (slots - 1);
    table[slot] = row + 1;
  }
  return { keys, stamps, table };
}

/** The row of the note whose id has `key`; -1 when none. */
function rowOf(form: CompareForm, key: number): number {
  const slots = form.table.length;
  for (let slot = (key >>> 0) & (slots - 1); ; slot = (slot + 1) & (slots - 1)) {
    const row = form.table[slot] - 1;
    if (row < 0 || form.keys[row] === key) return row;
  }
}

export function compareForm(notes: readonly NoteSummary[]): CompareForm {
  const keys = new Float64Array(notes.length);
  const stamps = new Float64Array(notes.length);
  notes.forEach((note, i) => {
    keys[i] = textStamp(note.id);
    stamps[i] = summaryStamp(note);
  });
  return formOf(keys, stamps);
}

/** The new listing against the one before, from the compare form of that one: as `listingChange`. */
export function listingChangeFromStamps(
  before: CompareForm,
  next: readonly NoteSummary[],
  stamps: Float64Array,
): ListingChange {
  const order = new Int32Array(next.length);
  const fresh: NoteSummary[] = [];
  let same = before.stamps.length === next.length;
  next.forEach((note, i) => {
    const j = rowOf(before, textStamp(note.id));
    if (j >= 0 && before.stamps[j] === stamps[i]) {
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

const NOTHING_TOLD: CompareForm = formOf(new Float64Array(0), new Float64Array(0));

function finish(h1: number, h2: number): number {
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return 4294967296 * (2097151 & h2) + (h1 >>> 0);
}

/** A 53-bit hash of bytes [from, to), as summaryStamp hashes a summary's fields. */
function bytesStamp(bytes: Uint8Array, from: number, to: number): number {
  let h1 = 0xdeadbeef ^ (to - from);
  let h2 = 0x41c6ce57;
  for (let i = from; i < to; i++) {
    const code = bytes[i];
    h1 = Math.imul(h1 ^ code, 2654435761);
    h2 = Math.imul(h2 ^ code, 1597334677);
  }
  return finish(h1, h2);
}

/** The same of a text's characters: an ASCII text hashes as its bytes do. */
function textStamp(text: string): number {
  let h1 = 0xdeadbeef ^ text.length;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ code, 2654435761);
    h2 = Math.imul(h2 ^ code, 1597334677);
  }
  return finish(h1, h2);
}

const ID_HEAD = Uint8Array.from('{"id":"', (c) => c.charCodeAt(0));

/** The key (textStamp) of the id a record's bytes begin with, where it is written plainly in
 *  ASCII; else -1. */
function plainIdKey(bytes: Uint8Array, from: number, to: number): number {
  if (to - from < ID_HEAD.length) return -1;
  for (let i = 0; i < ID_HEAD.length; i++) if (bytes[from + i] !== ID_HEAD[i]) return -1;
  const start = from + ID_HEAD.length;
  for (let i = start; i < to; i++) {
    const c = bytes[i];
    if (c === 0x5c || c >= 0x80) return -1;
    if (c === 0x22) return i > start ? bytesStamp(bytes, start, i) : -1;
  }
  return -1;
}

/** A listing told from its answer's bytes: each record's compare form is its id and the hash
 *  of its bytes, and only the records whose bytes changed since the listing before are parsed.
 *  (The store writes a summary's fields the same way every time, so unchanged bytes are an
 *  unchanged summary; a record the page would leave out is left out here too.) */
function changeFromBytes(
  bytes: Uint8Array,
  index: RecordIndex,
  before: CompareForm,
  learn: boolean,
): { form: CompareForm; change: ListingChange } {
  const decoder = new TextDecoder();
  const order = new Int32Array(index.count);
  const keys = new Float64Array(index.count);
  const stamps = new Float64Array(index.count);
  const fresh: NoteSummary[] = [];
  let rows = 0;
  let same = true;
  for (let k = 0; k < index.count; k++) {
    const from = index.starts[k];
    const to = index.starts[k + 1] - 1;
    const stamp = bytesStamp(bytes, from, to);
    let key = plainIdKey(bytes, from, to);
    const j = key < 0 ? -1 : rowOf(before, key);
    if (j >= 0 && before.stamps[j] === stamp) {
      order[rows] = j;
      if (j !== rows) same = false;
    } else if (learn && key >= 0) {
      order[rows] = 0;
    } else {
      const note = records.noteSummaries([JSON.parse(decoder.decode(bytes.subarray(from, to)))])[0];
      if (!note) continue;
      key = textStamp(note.id);
      order[rows] = -1 - fresh.length;
      fresh.push(note);
      same = false;
    }
    keys[rows] = key;
    stamps[rows] = stamp;
    rows += 1;
  }
  if (rows !== before.stamps.length) same = false;
  return {
    form: formOf(keys.slice(0, rows), stamps.slice(0, rows)),
    change: { order: order.slice(0, rows), fresh, same },
  };
}

/** The worker's side: tells each answer as a change of the listing it told last, of which it
 *  keeps only the compare form. */
export class ListingTeller {
  private last: { listing: number } & CompareForm = { listing: 0, ...NOTHING_TOLD };
  private pieces: Uint8Array[] = [];

  /** As take(), for every message: a listing's address is fetched with `fetchAnswer` and told. */
  async takeFetched(
    message: ListingMessage,
    fetchAnswer: (url: string) => Promise<string | Uint8Array>,
  ): Promise<ListingReply | null> {
    if (!("url" in message)) return this.take(message);
    let text: string | Uint8Array;
    try {
      text = await fetchAnswer(message.url);
    } catch (e) {
      return { ok: false, error: String(e), unfetched: true };
    }
    return this.tell({ text, base: message.base, learn: message.learn });
  }

  /** Takes one message from the page: a piece of a listing's bytes is kept (null), and the
   *  request that ends it is told with every piece before it. */
  take(message: { piece: Uint8Array } | ListingRequest): ListingReply | null {
    if ("piece" in message) {
      this.pieces.push(message.piece);
      return null;
    }
    if (this.pieces.length === 0) return this.tell(message);
    const last = typeof message.text === "string" ? new TextEncoder().encode(message.text) : message.text;
    const pieces = [...this.pieces, last];
    this.pieces = [];
    const text = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.length, 0));
    let at = 0;
    for (const piece of pieces) {
      text.set(piece, at);
      at += piece.length;
    }
    return this.tell({ ...message, text });
  }

  tell({ text, base, learn }: ListingRequest): ListingReply {
    const bytes = typeof text === "string" ? new TextEncoder().encode(text) : text;
    const before = base === this.last.listing && !learn ? this.last : NOTHING_TOLD;
    const index = indexRecords(bytes);
    let told: { form: CompareForm; change: ListingChange };
    if (index) {
      try {
        told = changeFromBytes(bytes, index, before, learn === true);
      } catch (e) {
        return { ok: false, error: "invoke: unreadable answer: " + String(e) };
      }
    } else {
      // An answer of another shape (an error among them) is read whole.
      const read = readListingText(new TextDecoder().decode(bytes));
      if (!read.ok) return read;
      const form = compareForm(read.notes);
      told = { form, change: listingChangeFromStamps(before, read.notes, form.stamps) };
    }
    this.last = { listing: this.last.listing + 1, ...told.form };
    if (learn) return { ok: true, listing: this.last.listing, order: new Int32Array(0), fresh: [], same: false };
    return { ok: true, listing: this.last.listing, ...told.change };
  }
}
