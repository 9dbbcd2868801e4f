// Reads the notebook's listing for the page. A worker reads the answer and tells the page only
// what changed since the listing the page holds, so that a notebook of tens of thousands of notes
// costs the page's thread a few milliseconds a listing. The worker fetches the answer's text
// itself where the bridge leaves it to be fetched; else the page hands the text over. Where no
// worker can be had (or the bridge gives no text), the page reads the answer itself.
import { dropAnswer, invokeFetched, invokeText, invokeTextGiven } from "../bridge";
import { call } from "../commands";
import * as records from "../records";
import type { NoteSummary } from "../types";
import {
  applyListingChange,
  readListingText,
  type FetchedListingRequest,
  type ListingChange,
  type ListingReply,
  type ListingRequest,
} from "./listingDiff";
import { keepUnchanged } from "./noteList";

type Pending = (reply: ListingReply | null) => void;

/** What the page asks of the worker: a listing's text (sent as bytes, see send) or its address. */
type PageRequest = (Omit<ListingRequest, "text"> & { text: string }) | FetchedListingRequest;

/** The notebook's first listing, asked for as the page's script starts (askListingEarly), while
 *  the rest of the page is still being read and drawn: the notebook's first reading takes it
 *  instead of asking again. Its envelope, the summaries read from it, and where the bridge left
 *  the same envelope for the worker to fetch; null when the bridge gives no text. */
type EarlyListing = { text: string; notes: NoteSummary[]; url?: string } | null;
let early: Promise<EarlyListing> | null = null;

/** Asks for the listing now, for the first reading to take (see `early`). */
export function askListingEarly(): void {
  if (early) return;
  if (typeof performance !== "undefined" && performance.mark) performance.mark("listing:early");
  const asked = invokeTextGiven("list_notes").then((given) => {
    if (given === null) return null;
    // Read as soon as it comes: the page is then mostly waiting for its other first answers,
    // and the first reading finds the summaries made.
    const read = readListingText(given.text);
    if (typeof performance !== "undefined" && performance.mark) performance.mark("listing:early-read");
    if (!read.ok) throw read.error;
    return { text: given.text, notes: read.notes, url: given.url };
  });
  // A failure is the first reading's to meet: it asks again.
  asked.catch(() => {});
  early = asked;
}

/** The notebook the early listing listed is being left: no reading takes it. */
export function forgetEarlyListing(): void {
  early = null;
}

/** The early listing, for the first reading that shows nothing yet; undefined when there is
 *  none, or it failed (the reading then asks as it would have). */
async function takeEarlyListing(): Promise<EarlyListing | undefined> {
  const asked = early;
  early = null;
  if (!asked) return undefined;
  try {
    return await asked;
  } catch {
    return undefined;
  }
}

/** The characters of a listing's text sent to the worker in one message, as its UTF-8 bytes.
 *  A whole listing of tens of thousands of notes (10 MB) made into bytes at once held the page
 *  for 30–80 ms; a piece of this size takes a few, and keys and frames get their turn between
 *  pieces. The bytes are handed over, not copied: posted as text, each piece was copied on its
 *  way, then joined again and made into bytes in the worker. */
export const LISTING_PIECE = 1 << 20;

/** Where a piece of `text` that starts at `at` ends: `size` characters on, or one fewer where that
 *  would part the two halves of a character written as a surrogate pair. */
export function pieceEnd(text: string, at: number, size: number): number {
  const end = Math.min(text.length, at + size);
  if (end < text.length && end - at > 1) {
    const last = text.charCodeAt(end - 1);
    if (last >= 0xd800 && last <= 0xdbff) return end - 1;
  }
  return end;
}

/** The notes of `before` that a change of it leaves out: those no row keeps and none of its fresh
 *  summaries is a new version of. */
function goneFrom(before: readonly NoteSummary[], change: ListingChange): NoteSummary[] {
  const kept = new Uint8Array(before.length);
  for (const k of change.order) if (k >= 0) kept[k] = 1;
  const renewed = new Set(change.fresh.map((n) => n.id));
  return before.filter((n, j) => kept[j] === 0 && !renewed.has(n.id));
}

export class ListingReader {
  /** undefined until first wanted; null when there is none to be had. */
  private worker: Worker | null | undefined = undefined;
  private pending: Pending[] = [];
  /** The listing last built from the worker's reply, under the worker's number for it. */
  private held: { listing: number; notes: NoteSummary[] } = { listing: -1, notes: [] };
  private queue: Promise<unknown> = Promise.resolve();
  /** The worker's learning of a listing the page read itself: `held` has its number once done. */
  private learning: Promise<void> = Promise.resolve();

  /** The notes of the listing replaced that the reading now under way found gone, where its
   *  change told them; undefined when it did not. */
  private gone: NoteSummary[] | undefined;

  private inFlight = 0;
  /** The first reading's steps are marked on the page's timeline (`listing:*`), for profiling. */
  private marking = true;

  constructor(private readonly pieceChars = LISTING_PIECE) {}

  /** Reads the listing now and hands it to `apply` before any later reading starts; resolves
   *  with it and the listing it replaced (`current()` when the reading began). Each summary
   *  that did not change is the very object of that one, which comes back itself when nothing
   *  changed. `gone`, where the reading could tell it without gathering every id: the notes of
   *  the listing replaced that are in this one no more. Rejects with the error text, and then
   *  nothing is applied. */
  read(
    current: () => NoteSummary[],
    apply: (list: NoteSummary[]) => void,
  ): Promise<{ previous: NoteSummary[]; list: NoteSummary[]; gone?: NoteSummary[] }> {
    this.inFlight++;
    const run = async () => {
      try {
        const previous = current();
        this.gone = undefined;
        const list = await this.readNow(previous);
        apply(list);
        return { previous, list, gone: this.gone };
      } finally {
        this.inFlight--;
      }
    };
    const next = this.queue.then(run, run);
    this.queue = next.catch(() => {});
    return next;
  }

  /** Whether a reading is asked for or under way. */
  get reading(): boolean {
    return this.inFlight > 0;
  }

  private mark(step: string) {
    if (this.marking && typeof performance !== "undefined" && performance.mark) performance.mark(`listing:${step}`);
  }

  private async readNow(previous: NoteSummary[]): Promise<NoteSummary[]> {
    this.mark("asked");
    try {
      return await this.readAnswer(previous);
    } finally {
      this.mark("read");
      this.marking = false;
    }
  }

  private async readAnswer(previous: NoteSummary[]): Promise<NoteSummary[]> {
    // The worker starts while the store lists the notebook, not after. While nothing is shown
    // (the launch, another notebook) the page reads the listing itself (see readText): it needs
    // every summary at once, and the text comes quicker in the reply than through a fetch, which
    // the web view streams in small pieces.
    const worker = this.ensureWorker();
    const taken = previous.length === 0 ? await takeEarlyListing() : undefined;
    if (taken !== undefined) {
      this.mark("answered");
      if (taken === null) return keepUnchanged(previous, records.noteSummaries(await call("list_notes")));
      return this.readText(previous, taken.text, taken.notes, taken.url);
    }
    const fetched = worker && previous.length > 0 ? await invokeFetched("list_notes") : null;
    if (fetched && "url" in fetched) {
      this.mark("answered");
      const list = await this.readFetched(previous, fetched.url);
      if (list) return list;
    }
    const text = fetched && "text" in fetched ? fetched.text : await invokeText("list_notes");
    this.mark("answered");
    if (text === null) return keepUnchanged(previous, records.noteSummaries(await call("list_notes")));
    return this.readText(previous, text);
  }

  /** The listing the worker fetched from `url` and told; null when it could not (no worker, or
   *  the address was gone), and the listing is then asked for again the other way. */
  private async readFetched(previous: NoteSummary[], url: string): Promise<NoteSummary[] | null> {
    await this.learning;
    const base = previous === this.held.notes ? this.held.listing : -1;
    const reply = await this.post({ url, base });
    this.mark("told");
    if (reply === null || (!reply.ok && reply.unfetched)) return null;
    return this.applyReply(previous, base, reply);
  }

  /** `read`: the summaries of `text`, when they were read from it already; `url`, where the
   *  worker can fetch the same envelope. */
  private async readText(
    previous: NoteSummary[],
    text: string,
    read?: NoteSummary[],
    url?: string,
  ): Promise<NoteSummary[]> {
    const readHere = () => {
      if (read) return read;
      const told = readListingText(text);
      if (!told.ok) throw told.error;
      return told.notes;
    };
    await this.learning;
    if (previous.length === 0 && this.ensureWorker()) {
      // Nothing is shown (the launch, another notebook): every summary would come back from the
      // worker anew, which costs more than reading them here. The page reads this listing at
      // once, and the worker only learns it, to tell the next ones against: from the bridge,
      // where it left the envelope to be fetched, which leaves the page's process no copy of
      // its bytes to hand over. (Should that fetch fail, the next listing is told whole.)
      const list = keepUnchanged(previous, readHere());
      this.held = { listing: -1, notes: list };
      const learnt = url ? { url, base: -1, learn: true } : { text, base: -1, learn: true };
      this.learning = this.post(learnt).then((reply) => {
        if (reply?.ok && this.held.notes === list) this.held = { listing: reply.listing, notes: list };
      });
      return list;
    }
    // The envelope left for a worker that does not learn it goes now, not when it expires.
    if (url) dropAnswer(url);
    const base = previous === this.held.notes ? this.held.listing : -1;
    const reply = await this.post({ text, base });
    this.mark("told");
    if (reply === null) return keepUnchanged(previous, readHere());
    return this.applyReply(previous, base, reply);
  }

  private applyReply(previous: NoteSummary[], base: number, reply: ListingReply): NoteSummary[] {
    if (!reply.ok) throw reply.error;
    let list: NoteSummary[];
    if (base === -1) list = keepUnchanged(previous, applyListingChange([], reply));
    else {
      list = reply.same ? previous : applyListingChange(this.held.notes, reply);
      this.gone = reply.same ? [] : goneFrom(this.held.notes, reply);
    }
    this.held = { listing: reply.listing, notes: list };
    return list;
  }

  /** The worker's reply, or null when there is no worker. */
  private post(request: PageRequest): Promise<ListingReply | null> {
    const worker = this.ensureWorker();
    if (!worker) return Promise.resolve(null);
    return new Promise((resolve) => {
      this.pending.push(resolve);
      void this.send(worker, request);
    });
  }

  /** Posts `request`, its text as UTF-8 bytes in pieces of `pieceChars` characters, each piece
   *  in a task of its own. */
  private async send(worker: Worker, request: PageRequest) {
    if ("url" in request) return worker.postMessage(request);
    const { text } = request;
    const encoder = new TextEncoder();
    let at = 0;
    for (;;) {
      const end = pieceEnd(text, at, this.pieceChars);
      const bytes = encoder.encode(at === 0 && end === text.length ? text : text.slice(at, end));
      if (end === text.length) return worker.postMessage({ ...request, text: bytes }, [bytes.buffer]);
      worker.postMessage({ piece: bytes }, [bytes.buffer]);
      at = end;
      await new Promise((next) => setTimeout(next, 0));
    }
  }

  private ensureWorker(): Worker | null {
    if (this.worker !== undefined) return this.worker;
    this.worker = null;
    if (typeof Worker === "undefined") return null;
    try {
      const worker = new Worker(new URL("./listing.worker.ts", import.meta.url), { type: "module" });
      worker.onmessage = (event: MessageEvent<ListingReply>) => this.pending.shift()?.(event.data);
      // A worker that cannot start or breaks leaves the reading to the page from then on; what
      // it had been given is read there.
      worker.onerror = () => {
        worker.terminate();
        this.worker = null;
        for (const settle of this.pending.splice(0)) settle(null);
      };
      this.worker = worker;
    } catch {
      this.worker = null;
    }
    return this.worker;
  }
}
