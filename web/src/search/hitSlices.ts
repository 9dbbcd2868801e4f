// A `search_notes` answer kept off the page's thread, and its rows handed over as the page draws
// them. A common word's answer in a large notebook is megabytes of text and tens of thousands of
// hits; the page holds only the rows it shows. The worker keeps the answer's bytes as they came
// and where each hit begins in them, and reads a range of hits from its bytes when the page asks
// for it. The first screenful goes to the page at once with the count of the whole answer. Only
// the newest search is kept: asking for an older one's rows gets nothing.
import { indexRecords } from "../answerBytes";
import * as records from "../records";
import type { SearchHit } from "../types";

/** The rows handed over with the count, before the page asks for any. */
export const FIRST_SLICE = 100;

/** A new answer: its envelope as it came, as text or as its UTF-8 bytes. */
export interface HitsRequest {
  search: number;
  text: string | Uint8Array;
}

/** The page asks for the hits of rows [from, to) of the search it shows. */
export interface RowsRequest {
  search: number;
  from: number;
  to: number;
}

/** Rows [from, from + hits.length) of a search, with the number of hits of the whole answer; a
 *  hit is null where the answer holds a record that is none. */
export type HitsSlice =
  | { search: number; ok: true; from: number; hits: (SearchHit | null)[]; count: number }
  | { search: number; ok: false; error: string };

/** The hits of an answer, read a range at a time. */
interface KeptAnswer {
  count: number;
  rows(from: number, to: number): (SearchHit | null)[];
}

/** The worker's side. `post` sends a slice. */
export class HitKeeper {
  private latest = 0;
  private kept: KeptAnswer | null = null;
  /** Rows of the latest search asked for before its answer was kept (the page had its first
   *  rows from the reply): handed over once it is. */
  private waiting: RowsRequest[] = [];

  constructor(private post: (slice: HitsSlice) => void) {}

  /** Keeps a new answer in place of the one before and hands over its first rows. */
  keep({ search, text }: HitsRequest) {
    if (search !== this.latest) this.waiting = [];
    this.latest = search;
    this.kept = null;
    const bytes = typeof text === "string" ? new TextEncoder().encode(text) : text;
    const read = indexedAnswer(bytes) ?? parsedAnswer(bytes);
    if ("error" in read) {
      this.post({ search, ok: false, error: read.error });
      return;
    }
    this.kept = read;
    this.rows({ search, from: 0, to: FIRST_SLICE });
    for (const asked of this.waiting.splice(0)) this.rows(asked);
  }

  /** Hands over rows of the answer kept, when it is the one asked about. */
  rows({ search, from, to }: RowsRequest) {
    const kept = this.kept;
    if (search !== this.latest) return;
    if (!kept) {
      this.waiting.push({ search, from, to });
      return;
    }
    const start = Math.max(0, Math.min(from, kept.count));
    const end = Math.max(start, Math.min(to, kept.count));
    let hits: (SearchHit | null)[];
    try {
      hits = kept.rows(start, end);
    } catch (e) {
      this.post({ search, ok: false, error: "invoke: unreadable answer: " + String(e) });
      return;
    }
    this.post({ search, ok: true, from: start, hits, count: kept.count });
  }

  /** Lets go of the answer kept, as a newer search that has none to keep does. */
  forget(search: number) {
    if (search !== this.latest) this.waiting = [];
    this.latest = search;
    this.kept = null;
  }
}

/** The hit of one record of an answer, or null for a record that is none. */
export function hitOf(record: unknown): SearchHit | null {
  return records.searchHits([record])[0] ?? null;
}

/** An answer of the host's shape, kept as its bytes and where each hit's record begins in them;
 *  nothing for one of another shape, which is then parsed whole. */
function indexedAnswer(bytes: Uint8Array): KeptAnswer | null {
  const index = indexRecords(bytes);
  if (!index) return null;
  const { count, starts } = index;
  const decoder = new TextDecoder();
  return {
    count,
    rows(from, to) {
      if (from >= to) return [];
      const text = decoder.decode(bytes.subarray(starts[from], starts[to] - 1));
      const list: unknown = JSON.parse("[" + text + "]");
      if (!Array.isArray(list) || list.length !== to - from) throw new SyntaxError("the hits do not read as records");
      return list.map(hitOf);
    },
  };
}

/** An answer of any other shape (an error, no hits, a text written otherwise), parsed whole. */
function parsedAnswer(bytes: Uint8Array): KeptAnswer | { error: string } {
  let envelope: { ok?: unknown; value?: unknown; error?: unknown } | null;
  try {
    envelope = JSON.parse(new TextDecoder().decode(bytes));
  } catch (e) {
    return { error: "invoke: unreadable answer: " + String(e) };
  }
  if (!envelope || envelope.ok !== true) return { error: String(envelope?.error) };
  const value: unknown[] = Array.isArray(envelope.value) ? envelope.value : [];
  return { count: value.length, rows: (from, to) => value.slice(from, to).map(hitOf) };
}
