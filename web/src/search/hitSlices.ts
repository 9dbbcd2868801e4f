// A `search_notes` answer read off the page's thread and handed over in slices: the first hits
// at once, the rest in slices each of which costs the page a few milliseconds to take. A newer
// search stops the slicing of an older one.
import * as records from "../records";
import type { SearchHit } from "../types";

export const FIRST_SLICE = 100;
export const SLICE = 5000;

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
    let at = 0;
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
