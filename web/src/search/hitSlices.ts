// A `search_notes` answer read off the page's thread and handed over in slices: the first hits
// at once, read from the head of the text before the whole is parsed, the rest in slices each of
// which costs the page a few milliseconds to take. A newer search stops the slicing of an older
// one.
import * as records from "../records";
import type { SearchHit } from "../types";

export const FIRST_SLICE = 100;
export const SLICE = 2000;

export interface HitsRequest {
  search: number;
  /** The answer's envelope as it came. */
  text: string;
}

export type HitsSlice =
  | { search: number; ok: true; hits: SearchHit[]; count: number; done: boolean }
  | { search: number; ok: false; error: string };

/** The worker's side. `post` sends a slice; `later` runs the next step after other messages,
 *  so that a newer search is seen before the older one's next slice goes out. */
export class HitSlicer {
  private latest = 0;
  constructor(
    private post: (slice: HitsSlice) => void,
    private later: (next: () => void) => void = (next) => setTimeout(next, 0),
  ) {}

  slice({ search, text }: HitsRequest) {
    this.latest = search;
    // A large answer's first screenful is read from the head of its text and shown before the
    // whole text is parsed, which takes a common word's answer a tenth of a second or more.
    const head = firstHits(text);
    if (!head) return this.rest(search, text, 0);
    this.post({ search, ok: true, hits: head.hits, count: head.count, done: false });
    this.later(() => this.rest(search, text, head.hits.length));
  }

  /** Parses the whole answer and hands over its hits from `at` on, one slice per turn. */
  private rest(search: number, text: string, at: number) {
    if (search !== this.latest) return;
    let envelope: { ok?: unknown; value?: unknown; error?: unknown } | null;
    try {
      envelope = JSON.parse(text);
    } catch (e) {
      this.post({ search, ok: false, error: "invoke: unreadable answer: " + String(e) });
      return;
    }
    if (!envelope || envelope.ok !== true) {
      this.post({ search, ok: false, error: String(envelope?.error) });
      return;
    }
    const value = Array.isArray(envelope.value) ? envelope.value : [];
    const count = value.length;
    const step = () => {
      if (search !== this.latest) return;
      const size = at === 0 ? FIRST_SLICE : SLICE;
      const hits = records.searchHits(value.slice(at, at + size));
      at += size;
      const done = at >= count;
      this.post({ search, ok: true, hits, count, done });
      if (!done) this.later(step);
    };
    step();
  }
}

/** How the host's answer of hits begins; the hits are records whose first key is "id". */
const HEAD = '{"ok":true,"value":[';
const RECORD = '{"id":';

/** The first FIRST_SLICE hits of an answer that holds more, read from the head of its text, with
 *  the number of hits in the whole text; nothing for a shorter answer or one of another shape.
 *  Inside a string of the text a quote is escaped, so `{"id":` begins a hit and nothing else. */
export function firstHits(text: string): { hits: SearchHit[]; count: number } | null {
  if (!text.startsWith(HEAD)) return null;
  const end = endOfElements(text, HEAD.length, FIRST_SLICE);
  if (end < 0) return null;
  let head: unknown;
  try {
    head = JSON.parse("[" + text.slice(HEAD.length, end) + "]");
  } catch {
    return null;
  }
  const hits = records.searchHits(head);
  if (hits.length !== FIRST_SLICE) return null;
  let count = 0;
  for (let at = text.indexOf(RECORD); at >= 0; at = text.indexOf(RECORD, at + RECORD.length)) count += 1;
  // A text whose hits do not begin so is parsed whole, which counts them.
  return count >= FIRST_SLICE ? { hits, count } : null;
}

/** Where the first `n` elements of the array whose items start at `from` end (just past the
 *  n-th), or -1 when the array ends before them or the text does. */
function endOfElements(text: string, from: number, n: number): number {
  let depth = 0;
  let inString = false;
  let found = 0;
  for (let i = from; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (inString) {
      if (c === 0x5c) i += 1;
      else if (c === 0x22) inString = false;
    } else if (c === 0x22) {
      inString = true;
    } else if (c === 0x7b || c === 0x5b) {
      depth += 1;
    } else if (c === 0x7d || c === 0x5d) {
      if (depth === 0) return -1;
      depth -= 1;
      if (depth === 0 && ++found === n) return i + 1;
    }
  }
  return -1;
}
