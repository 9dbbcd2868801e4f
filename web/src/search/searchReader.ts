// Runs a text search for the page: a worker reads the answer and hands the hits over in slices.
// The worker fetches the answer's text itself where the bridge leaves it to be fetched; else the
// page hands the text over. Without a worker (or a bridge that gives the text) the page takes the
// answer in slices itself.
import { dropAnswer, invokeFetched, invokeText } from "../bridge";
import { call } from "../commands";
import type { SearchHit } from "../types";
import type { FetchedSlice } from "./hitFetch";

type Show = (hits: SearchHit[], matches: number) => void;
type Take = (value: unknown, show: Show, current: () => boolean) => void;

interface Waiting {
  query: string;
  show: Show;
  current: () => boolean;
  /** The answer's text when the page handed it over; null when the worker fetches it. */
  text: string | null;
  hits: SearchHit[];
  fail: (error: string) => void;
}

export class SearchReader {
  private worker: Worker | null | undefined = undefined;
  private waiting = new Map<number, Waiting>();
  private next = 1;

  constructor(private take: Take) {}

  /** Shows the hits of `query` as `take` does: the first ones at once with the count of the
   *  whole answer, every hit at the end; nothing once `current()` says the answer is stale.
   *  Rejects with the error text. */
  async search(query: string, show: Show, current: () => boolean): Promise<void> {
    const fetched = this.ensureWorker() ? await invokeFetched("search_notes", { query }) : null;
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
    // Older searches are stale now: the worker stops slicing them and they end here.
    for (const settle of this.settled.values()) settle();
    this.settled.clear();
    this.waiting.clear();
    return new Promise<void>((resolve, reject) => {
      this.waiting.set(search, { query, show, current, text, hits: [], fail: reject });
      this.settled.set(search, resolve);
      worker.postMessage(url === null ? { search, text } : { search, url });
    });
  }

  /** The search asked for and taken on the page. */
  private async searchHere(query: string, show: Show, current: () => boolean) {
    const value = await call("search_notes", { query });
    if (current()) this.take(value, show, current);
  }

  private settled = new Map<number, () => void>();

  private takeHere(text: string, show: Show, current: () => boolean) {
    let envelope: { ok?: unknown; value?: unknown; error?: unknown };
    try {
      envelope = JSON.parse(text);
    } catch (e) {
      throw "invoke: unreadable answer: " + String(e);
    }
    if (envelope?.ok !== true) throw String(envelope?.error);
    if (current()) this.take(envelope.value, show, current);
  }

  private receive(slice: FetchedSlice) {
    const entry = this.waiting.get(slice.search);
    const settle = this.settled.get(slice.search);
    const end = () => {
      this.waiting.delete(slice.search);
      this.settled.delete(slice.search);
      settle?.();
    };
    if (!entry) return end();
    if (!entry.current()) return end();
    if (!slice.ok) {
      this.waiting.delete(slice.search);
      this.settled.delete(slice.search);
      if ("unfetched" in slice) this.searchHere(entry.query, entry.show, entry.current).then(settle, entry.fail);
      else entry.fail(slice.error);
      return;
    }
    const first = entry.hits.length === 0;
    entry.hits.push(...slice.hits);
    if (slice.done) {
      entry.show(first ? slice.hits : [...entry.hits], slice.count);
      end();
    } else if (first) {
      entry.show(slice.hits, slice.count);
    }
  }

  private ensureWorker(): Worker | null {
    if (this.worker !== undefined) return this.worker;
    this.worker = null;
    if (typeof Worker === "undefined") return null;
    try {
      const worker = new Worker(new URL("./search.worker.ts", import.meta.url), { type: "module" });
      worker.onmessage = (event: MessageEvent<FetchedSlice>) => this.receive(event.data);
      // A worker that cannot start or breaks leaves the searches to the page from then on.
      worker.onerror = () => {
        worker.terminate();
        this.worker = null;
        const waiting = [...this.waiting.values()];
        const settled = [...this.settled.values()];
        this.waiting.clear();
        this.settled.clear();
        const here = waiting.map(async (entry) => {
          try {
            if (entry.text === null) await this.searchHere(entry.query, entry.show, entry.current);
            else this.takeHere(entry.text, entry.show, entry.current);
          } catch (error) {
            entry.fail(String(error));
          }
        });
        void Promise.all(here).then(() => settled.forEach((settle) => settle()));
      };
      this.worker = worker;
    } catch {
      this.worker = null;
    }
    return this.worker;
  }
}
