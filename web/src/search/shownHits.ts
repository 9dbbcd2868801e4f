// The hits of the search the page shows, by row. The page holds the rows it draws and a few
// pages about them; the search worker keeps the whole answer and hands over the pages asked for.
// Where there is no worker, the answer the page read itself is the list.
import * as records from "../records";
import type { SearchHit } from "../types";
import { FIRST_SLICE } from "./hitSlices";

export interface ShownHits {
  /** The number of hits of the whole answer. */
  readonly count: number;
  /** Row `i`'s hit; undefined while it is asked for, null where the answer holds a record that
   *  is none. */
  at(i: number): SearchHit | null | undefined;
  /** Row `i` is drawn: its hit and those about it are asked for where they are not held. */
  want(i: number): void;
  /** `listener` runs whenever rows came; answers the function that ends it. */
  subscribe(listener: () => void): () => void;
  /** Changes whenever rows came. */
  readonly version: number;
  /** False while only the rows that came with the reply are held and the worker is still
   *  fetching the answer: the list then stays at those rows, and the page's thread is left to
   *  the fetch. */
  readonly fetched: boolean;
}

const nothingToHear = () => () => {};

/** An answer the page holds whole. A large one's records are made hits as they are drawn, so
 *  taking it costs the page nothing until then. */
export function heldHits(value: unknown): ShownHits {
  // A short answer is taken as it always was: records that are no hits are left out.
  if (!Array.isArray(value) || value.length <= FIRST_SLICE) {
    const hits = records.searchHits(value);
    return {
      count: hits.length,
      at: (i) => hits[i],
      want: () => {},
      subscribe: nothingToHear,
      version: 0,
      fetched: true,
    };
  }
  const made: (SearchHit | null)[] = [];
  return {
    count: value.length,
    at(i) {
      if (i < 0 || i >= value.length) return undefined;
      if (made[i] === undefined) made[i] = records.searchHits([value[i]])[0] ?? null;
      return made[i];
    },
    want: () => {},
    subscribe: nothingToHear,
    version: 0,
    fetched: true,
  };
}

export const NO_HITS: ShownHits = heldHits([]);

/** Rows asked for at once, and the unit in which they are held. */
export const PAGE = FIRST_SLICE;
/** Pages held at most; those farthest from the rows drawn last go first. */
export const HELD_PAGES = 24;

/** An answer the search worker keeps: the page holds the pages of rows it asked for. */
export class PagedHits implements ShownHits {
  version = 0;
  fetched = true;
  private pages = new Map<number, (SearchHit | null)[]>();
  private asked = new Set<number>();
  private wanted = new Set<number>();
  private listeners = new Set<() => void>();
  private lastWanted = 0;

  constructor(
    readonly count: number,
    /** Sends the worker a request for rows [from, to). */
    private ask: (from: number, to: number) => void,
    /** Runs the asking once the rows drawn in this turn have been told. */
    private soon: (next: () => void) => void = queueMicrotask,
  ) {}

  at(i: number): SearchHit | null | undefined {
    return this.pages.get(Math.floor(i / PAGE))?.[i % PAGE];
  }

  want(i: number) {
    if (i < 0 || i >= this.count) return;
    this.lastWanted = Math.floor(i / PAGE);
    // The rows about the one drawn, so that a scroll finds the next ones held.
    const first = Math.floor(Math.max(0, i - PAGE / 2) / PAGE);
    const last = Math.floor(Math.min(this.count - 1, i + PAGE / 2) / PAGE);
    const before = this.wanted.size;
    for (let page = first; page <= last; page++) {
      if (!this.pages.has(page) && !this.asked.has(page)) this.wanted.add(page);
    }
    if (before === 0 && this.wanted.size > 0) this.soon(() => this.askWanted());
  }

  /** Takes rows [from, from + hits.length) as the worker handed them over (or, with `fetched`
   *  false, as the reply brought them). */
  take(from: number, hits: readonly (SearchHit | null)[], fetched = true) {
    this.fetched = fetched;
    for (let at = 0; at < hits.length; at += PAGE) {
      const page = Math.floor((from + at) / PAGE);
      this.pages.set(page, hits.slice(at, at + PAGE));
      this.asked.delete(page);
    }
    this.letGo();
    this.version += 1;
    for (const listener of [...this.listeners]) listener();
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  /** Asks for the pages wanted, a run of neighbouring pages in one request. */
  private askWanted() {
    const pages = [...this.wanted].sort((a, b) => a - b);
    this.wanted.clear();
    for (let k = 0; k < pages.length;) {
      let end = k + 1;
      while (end < pages.length && pages[end] === pages[end - 1] + 1) end += 1;
      for (let j = k; j < end; j++) this.asked.add(pages[j]);
      this.ask(pages[k] * PAGE, Math.min(this.count, (pages[end - 1] + 1) * PAGE));
      k = end;
    }
  }

  private letGo() {
    if (this.pages.size <= HELD_PAGES) return;
    const far = [...this.pages.keys()].sort((a, b) => Math.abs(b - this.lastWanted) - Math.abs(a - this.lastWanted));
    for (const page of far.slice(0, this.pages.size - HELD_PAGES)) this.pages.delete(page);
  }
}
