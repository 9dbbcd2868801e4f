// Runs a text search for the page: the answer's text goes to a worker, which hands the hits over
// in slices; without a worker (or a bridge that gives the text) the page takes the answer in
// slices itself.
import { invokeText } from "../bridge";
import { call } from "../commands";
import type { SearchHit } from "../types";
import type { HitsSlice } from "./hitSlices";

type Show = (hits: SearchHit[], matches: number) => void;
type Take = (value: unknown, show: Show, current: () => boolean) => void;

interface Waiting {
  show: Show;
  current: () => boolean;
  text: string;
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
    const text = await invokeText("search_notes", { query });
    if (text === null) {
      const value = await call("search_notes", { query });
      if (current()) this.take(value, show, current);
      return;
    }
    if (!current()) return;
    const worker = this.ensureWorker();
    if (!worker) return this.takeHere(text, show, current);
    const search = this.next++;
    // Older searches are stale now: the worker stops slicing them and they end here.
    for (const settle of this.settled.values()) settle();
    this.settled.clear();
    this.waiting.clear();
    return new Promise<void>((resolve, reject) => {
      this.waiting.set(search, { show, current, text, hits: [], fail: reject });
      this.settled.set(search, resolve);
      worker.postMessage({ search, text });
    });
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

  private receive(slice: HitsSlice) {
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
      entry.fail(slice.error);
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
      worker.onmessage = (event: MessageEvent<HitsSlice>) => this.receive(event.data);
      // A worker that cannot start or breaks leaves the searches to the page from then on.
      worker.onerror = () => {
        worker.terminate();
        this.worker = null;
        const waiting = [...this.waiting.values()];
        const settled = [...this.settled.values()];
        this.waiting.clear();
        this.settled.clear();
        for (const entry of waiting) {
          try {
            this.takeHere(entry.text, entry.show, entry.current);
          } catch (error) {
            entry.fail(String(error));
          }
        }
        settled.forEach((settle) => settle());
      };
      this.worker = worker;
    } catch {
      this.worker = null;
    }
    return this.worker;
  }
}
