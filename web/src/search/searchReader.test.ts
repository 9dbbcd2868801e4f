// @vitest-environment jsdom
// A search answer read off the page's thread: the page gets the first hits at once with the
// count of the whole answer and every hit at the end, and a newer search ends an older one.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SearchHit } from "../types";
import { fetchAnswer } from "../bridge";
import { HitFetcher, type HitsMessage } from "./hitFetch";
import { FIRST_SLICE, HitSlicer, type HitsSlice } from "./hitSlices";
import { SearchReader } from "./searchReader";
import { takeHits } from "./useSearch";

const hitsOf = (n: number, word: string) =>
  Array.from({ length: n }, (_, i) => ({ id: `n${i}`, title: `Note ${i}`, snippet: `…${word} ${i}…` }));

class InlineWorker {
  static broken = false;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  /** Later slices wait here while a test holds them. */
  static held: (() => void)[] | null = null;
  private fetcher = new HitFetcher(
    (slice) => setTimeout(() => this.onmessage?.({ data: slice } as MessageEvent), 0),
    fetchAnswer,
    (next) => (InlineWorker.held ? InlineWorker.held.push(next) : setTimeout(next, 0)),
  );
  postMessage(message: HitsMessage) {
    if (InlineWorker.broken) setTimeout(() => this.onerror?.(new Event("error")), 0);
    else void this.fetcher.take(message);
  }
  terminate() {}
}

describe("the page's search reader", () => {
  let answers: Map<string, unknown>;
  let reader: SearchReader;
  beforeEach(() => {
    answers = new Map();
    InlineWorker.broken = false;
    InlineWorker.held = null;
    reader = new SearchReader(takeHits);
    vi.stubGlobal("Worker", InlineWorker);
    vi.stubGlobal("__QUILLARY_IPC__", {
      invoke: () => Promise.reject("the page must not read the answer itself"),
      invokeText: (_cmd: string, args: { query: string }) => {
        const value = answers.get(args.query);
        return Promise.resolve(
          value instanceof Error
            ? JSON.stringify({ ok: false, error: value.message })
            : JSON.stringify({ ok: true, value }),
        );
      },
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  const run = async (query: string, current = () => true) => {
    const shown: { hits: SearchHit[]; count: number }[] = [];
    await reader.search(query, (hits, count) => shown.push({ hits, count }), current);
    return shown;
  };

  it.each([
    ["a few hits: once, whole", 3, [3]],
    ["a large answer: the first screenful, then everything", 12_345, [FIRST_SLICE, 12_345]],
    ["no hits", 0, [0]],
  ])("%s", async (_, n, sizes) => {
    answers.set("the", hitsOf(n, "the"));
    const shown = await run("the");
    expect(shown.map((s) => s.hits.length)).toEqual(sizes);
    expect(shown.every((s) => s.count === n)).toBe(true);
    expect(shown.at(-1)!.hits).toEqual(hitsOf(n, "the"));
  });

  it("a newer search ends the older one, whose later hits are never shown", async () => {
    answers.set("th", hitsOf(20_000, "th"));
    answers.set("the", hitsOf(150, "the"));
    let latest = "th";
    const olderShown: number[] = [];
    const older = reader.search(
      "th",
      (hits) => olderShown.push(hits.length),
      () => latest === "th",
    );
    InlineWorker.held = [];
    await vi.waitFor(() => expect(olderShown).toEqual([FIRST_SLICE]));
    latest = "the";
    const newer = run("the", () => latest === "the");
    await older;
    // The older answer's next slice comes after the newer search reached the worker.
    await vi.waitFor(() => expect(InlineWorker.held).toHaveLength(2));
    InlineWorker.held.splice(0).forEach((next) => next());
    InlineWorker.held = null;
    const newerShown = await newer;
    expect(olderShown).toEqual([FIRST_SLICE]);
    expect(newerShown.at(-1)!.hits).toEqual(hitsOf(150, "the"));
  });

  it("a failed search rejects with its error text; a broken worker leaves the answer to the page", async () => {
    answers.set("x", new Error("The search failed"));
    await expect(run("x")).rejects.toBe("The search failed");
    InlineWorker.broken = true;
    answers.set("the", hitsOf(250, "the"));
    const shown = await run("the");
    await vi.waitFor(() => expect(shown.at(-1)!.hits).toEqual(hitsOf(250, "the")));
  });

  it("an answer left to be fetched is fetched by the worker; one gone meanwhile is asked for again", async () => {
    const kept = new Map<string, string>();
    let lost = false;
    vi.stubGlobal("fetch", (url: string, init?: RequestInit) => {
      if (init?.method === "DELETE") kept.delete(url);
      const text = lost ? undefined : kept.get(url.replace(/\?gzip$/, ""));
      kept.delete(url.replace(/\?gzip$/, ""));
      return Promise.resolve(new Response(text ?? "Not found", { status: text === undefined ? 404 : 200 }));
    });
    const envelope = (query: string) => JSON.stringify({ ok: true, value: answers.get(query) });
    vi.stubGlobal("__QUILLARY_IPC__", {
      invoke: (_cmd: string, args: { query: string }) => Promise.resolve(answers.get(args.query)),
      invokeText: () => Promise.reject("the page must not hand the text over"),
      invokeFetched: (_cmd: string, args: { query: string }) => {
        const url = `quillary://app/.answer/${kept.size + 1}`;
        kept.set(url, envelope(args.query));
        return Promise.resolve({ url });
      },
    });
    answers.set("the", hitsOf(12_345, "the"));
    expect((await run("the")).map((s) => s.hits.length)).toEqual([FIRST_SLICE, 12_345]);
    expect(kept.size).toBe(0);
    // An answer that went stale before it was read is let go of, not left to expire.
    expect(await run("the", () => false)).toEqual([]);
    expect(kept.size).toBe(0);
    lost = true;
    answers.set("and", hitsOf(250, "and"));
    const shown = await run("and");
    await vi.waitFor(() => expect(shown.at(-1)!.hits).toEqual(hitsOf(250, "and")));
  });
});

describe("the worker's slicing of a large answer", () => {
  // Titles and snippets with what the reading of the text's head must step over.
  const tricky = (n: number) =>
    Array.from({ length: n }, (_, i) => ({ id: `n${i}`, title: `a "}]{[" \\ ${i}`, snippet: `{"id": ${i} \\"` }));

  it("hands over the first screenful, with the whole count, before the whole text is parsed", () => {
    const hits = tricky(FIRST_SLICE * 30);
    const text = JSON.stringify({ ok: true, value: hits });
    const posted: HitsSlice[] = [];
    const turns: (() => void)[] = [];
    const parse = vi.spyOn(JSON, "parse");
    try {
      new HitSlicer(
        (slice) => posted.push(slice),
        (next) => turns.push(next),
      ).slice({ search: 1, text });
      expect(posted).toEqual([
        { search: 1, ok: true, hits: hits.slice(0, FIRST_SLICE), count: hits.length, done: false },
      ]);
      expect(parse.mock.calls.every(([arg]) => arg.length < text.length / 10)).toBe(true);
      while (turns.length > 0) turns.shift()!();
    } finally {
      parse.mockRestore();
    }
    const all = posted.flatMap((slice) => (slice.ok ? slice.hits : []));
    expect(all).toEqual(hits);
    expect(posted.at(-1)).toMatchObject({ ok: true, count: hits.length, done: true });
  });
});
