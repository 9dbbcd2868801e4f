// Runs a text search for the page: a worker keeps the answer and hands over the rows the page
// draws. The worker fetches the answer itself where the bridge leaves it to be fetched; else the
// page hands the text over. Without a worker (or a bridge that gives the text) the page holds
// the answer it read itself.
import { dropAnswer, invokeFetched, invokeText } from "../bridge";
import { call } from "../commands";
import type { FetchedSlice, HitsMessage } from "./hitFetch";
import { afterPaint } from "./afterPaint";
import { hitOf } from "./hitSlices";
import { heldHits, NO_HITS, PagedHits, type ShownHits } from "./shownHits";

type Show = (hits: ShownHits) => void;

/** How long after the first rows are painted the rest of their answer is fetched. */
export const FETCH_AFTER_MS = 300;

/** The search whose answer the worker keeps. */
interface Live {
  search: number;
  query: string;
  show: Show;
  current: () => boolean;
  /** The answer's text while the worker has not read it, when the page handed it over. */
  text: string | null;
  /** Once its first rows came. */
  list: PagedHits | null;
  settle: () => void;
  fail: (error: string) => void;
}

export class SearchReader {
  private worker: Worker | null | undefined = undefined;
  private live: Live | null = null;
  private next = 1;

  /** Shows the hits of `query`: its first rows at once with the count of the whole answer, the
   *  others as they are drawn; nothing once `current()` says the answer is stale. Resolves once
   *  shown, or once a newer search took its place; rejects with the error text. */
  async search(query: string, show: Show, current: () => boolean): Promise<void> {
    const fetched = this.ensureWorker() ? await invokeFetched("search_notes", { query }, true) : null;
    const url = fetched && "url" in fetched ? fetched.url : null;
    const text = fetched && "text" in fetched ? fetched.text : url ? null : await invokeText("search_notes", { query });
    if (text === null && url === null) return this.searchHere(query, show, current);
    if (!current()) {
      if (url !== null) dropAnswer(url);
      return;
    }
    const worker = this.ensureWorker();
    if (!worker) {
      if (url !== null) dropAnswer(url);
      return text === null ? this.searchHere(query, show, current) : this.takeHere(text, show, current);
    }
    const search = this.next++;
    // The older search is stale now: the worker lets its answer go and its rows end here.
    this.live?.settle();
    return new Promise<void>((resolve, reject) => {
      const live: Live = { search, query, show, current, text, list: null, settle: resolve, fail: reject };
      this.live = live;
      const send = () => this.post(url === null ? { search, text: text! } : { search, url });
      // The reply brought the first rows and the count: they are shown now, and the worker
      // fetches the rest of the answer a moment after they are painted. A fetch's pieces pass
      // through the page's thread and the window's too, and held the frame after the first
      // rows; and an answer made stale by the next key meanwhile is let go of unfetched.
      if (url !== null && fetched && "head" in fetched && fetched.head && fetched.count !== undefined) {
        live.list = new PagedHits(fetched.count, (from, to) => this.post({ search, from, to }));
        live.list.take(0, fetched.head.map(hitOf), false);
        show(live.list);
        resolve();
        afterPaint(() => setTimeout(() => (this.live === live ? send() : dropAnswer(url)), FETCH_AFTER_MS));
        return;
      }
      send();
    });
  }

  /** The search asked for and taken on the page. */
  private async searchHere(query: string, show: Show, current: () => boolean) {
    const value = await call("search_notes", { query });
    if (current()) show(heldHits(value));
  }

  private takeHere(text: string, show: Show, current: () => boolean) {
    let envelope: { ok?: unknown; value?: unknown; error?: unknown };
    try {
      envelope = JSON.parse(text);
    } catch (e) {
      throw "invoke: unreadable answer: " + String(e);
    }
    if (envelope?.ok !== true) throw String(envelope?.error);
    if (current()) show(heldHits(envelope.value));
  }

  private post(message: HitsMessage) {
    this.worker?.postMessage(message);
  }

  private receive(slice: FetchedSlice) {
    const live = this.live;
    if (!live || slice.search !== live.search) return;
    if (!live.list && !live.current()) {
      this.live = null;
      return live.settle();
    }
    if (!slice.ok) {
      this.live = null;
      if ("unfetched" in slice) this.searchHere(live.query, live.show, live.current).then(live.settle, live.fail);
      else if (!live.list) live.fail(slice.error);
      // Rows of an answer shown could not be read: the list is emptied, as a failed search's is.
      else if (live.current()) live.show(NO_HITS);
      return;
    }
    if (live.list) return live.list.take(slice.from, slice.hits);
    live.text = null;
    const { search } = live;
    live.list = new PagedHits(slice.count, (from, to) => this.post({ search, from, to }));
    live.list.take(slice.from, slice.hits);
    live.show(live.list);
    live.settle();
  }

  private ensureWorker(): Worker | null {
    if (this.worker !== undefined) return this.worker;
    this.worker = null;
    if (typeof Worker === "undefined") return null;
    try {
      const worker = new Worker(new URL("./search.worker.ts", import.meta.url), { type: "module" });
      worker.onmessage = (event: MessageEvent<FetchedSlice>) => this.receive(event.data);
      // A worker that cannot start or breaks leaves the searches to the page from then on; the
      // search it kept is run again here.
      worker.onerror = () => {
        worker.terminate();
        this.worker = null;
        const live = this.live;
        this.live = null;
        if (!live) return;
        const here = async () => {
          if (live.text === null) await this.searchHere(live.query, live.show, live.current);
          else this.takeHere(live.text, live.show, live.current);
        };
        here().then(live.settle, (error) =>
          live.list ? live.current() && live.show(NO_HITS) : live.fail(String(error)),
        );
      };
      this.worker = worker;
    } catch {
      this.worker = null;
    }
    return this.worker;
  }
}
