// @vitest-environment jsdom
// A search answer kept off the page's thread: the page gets the first rows at once with the
// count of the whole answer and the others as it draws them, holds only those, and a newer
// search's rows are never an older one's.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fetchAnswerBytes } from "../bridge";
import type { SearchHit } from "../types";
import { HitFetcher, type FetchedSlice, type HitsMessage } from "./hitFetch";
import { FIRST_SLICE, HitKeeper, type HitsSlice } from "./hitSlices";
import { SearchReader } from "./searchReader";
import { HELD_PAGES, PAGE, PagedHits, type ShownHits } from "./shownHits";

const hitsOf = (n: number, word: string) =>
  Array.from({ length: n }, (_, i) => ({ id: `n${i}`, title: `Note ${i}`, snippet: `…${word} ${i}…` }));

/** Every row the page holds of a list, by its place. */
const held = (list: ShownHits) =>
  Array.from({ length: list.count }, (_, i) => list.at(i)).flatMap((hit, i) => (hit === undefined ? [] : [[i, hit]]));

/** Draws row `i` as the results do and waits for the rows asked for. */
async function draw(list: ShownHits, i: number) {
  list.want(i);
  await vi.waitFor(() => expect(list.at(i)).toBeDefined());
}

class InlineWorker {
  static broken = false;
  /** The worker's messages to the page wait here while a test holds them. */
  static held: (() => void)[] | null = null;
  /** The hits the page was handed, all told. */
  static handedOver = 0;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  private fetcher = new HitFetcher((slice: FetchedSlice) => {
    const deliver = () => {
      if (slice.ok) InlineWorker.handedOver += slice.hits.length;
      this.onmessage?.({ data: slice } as MessageEvent);
    };
    if (InlineWorker.held) InlineWorker.held.push(deliver);
    else setTimeout(deliver, 0);
  }, fetchAnswerBytes);
  postMessage(message: HitsMessage) {
    if (InlineWorker.broken) setTimeout(() => this.onerror?.(new Event("error")), 0);
    else setTimeout(() => void this.fetcher.take(message), 0);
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
    InlineWorker.handedOver = 0;
    reader = new SearchReader();
    vi.stubGlobal("Worker", InlineWorker);
    vi.stubGlobal("__QUILLARY_IPC__", {
      invoke: (_cmd: string, args: { query: string }) => Promise.resolve(answers.get(args.query)),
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
    const shown: ShownHits[] = [];
    await reader.search(query, (hits) => shown.push(hits), current);
    return shown;
  };

  it.each([
    ["a few hits", 3],
    ["a large answer", 12_345],
    ["no hits", 0],
  ])("%s: shown once with the whole count, every row the answer's own as it is drawn", async (_, n) => {
    const all = hitsOf(n, "the");
    answers.set("the", all);
    const shown = await run("the");
    expect(shown).toHaveLength(1);
    const list = shown[0];
    expect(list.count).toBe(n);
    expect(held(list)).toEqual(all.slice(0, FIRST_SLICE).map((hit, i) => [i, hit]));
    // Rows far down and at the very end, as a scroll reaches them.
    for (const i of [Math.floor(n / 2), n - 1].filter((i) => i >= FIRST_SLICE)) {
      await draw(list, i);
      expect(list.at(i)).toEqual(all[i]);
      expect(list.at(i - 1)).toEqual(all[i - 1]);
    }
    // The page was handed the rows about those drawn, never the whole answer.
    expect(InlineWorker.handedOver).toBeLessThanOrEqual(Math.min(n, 5 * PAGE));
  });

  it("rows asked for an older answer never land in a newer one's list", async () => {
    answers.set("th", hitsOf(20_000, "th"));
    answers.set("the", hitsOf(12_000, "the"));
    let latest = "th";
    const [older] = await run("th", () => latest === "th");
    // The older list asks for rows; the worker's answer waits while the newer search starts.
    InlineWorker.held = [];
    older.want(5000);
    await vi.waitFor(() => expect(InlineWorker.held).toHaveLength(1));
    latest = "the";
    const newer = run("the", () => latest === "the");
    await vi.waitFor(() => expect(InlineWorker.held).toHaveLength(2));
    const release = InlineWorker.held;
    InlineWorker.held = null;
    release.forEach((deliver) => deliver());
    const [list] = await newer;
    expect(list.at(5000)).toBeUndefined();
    await draw(list, 5000);
    expect(list.at(5000)).toEqual(hitsOf(12_000, "the")[5000]);
    // The older list's later rows are never asked of the newer answer.
    older.want(9000);
    await new Promise((done) => setTimeout(done, 20));
    expect(older.at(9000)).toBeUndefined();
  });

  it("a search gone stale before its first rows is never shown", async () => {
    answers.set("the", hitsOf(500, "the"));
    let current = true;
    InlineWorker.held = [];
    const shown: ShownHits[] = [];
    const search = reader.search(
      "the",
      (hits) => shown.push(hits),
      () => current,
    );
    await vi.waitFor(() => expect(InlineWorker.held).toHaveLength(1));
    current = false;
    InlineWorker.held.splice(0).forEach((deliver) => deliver());
    await search;
    expect(shown).toEqual([]);
  });

  it("a failed search rejects with its error text; a broken worker leaves the answer to the page", async () => {
    answers.set("x", new Error("The search failed"));
    await expect(run("x")).rejects.toBe("The search failed");
    InlineWorker.broken = true;
    answers.set("the", hitsOf(250, "the"));
    const shown: ShownHits[] = [];
    await reader.search(
      "the",
      (hits) => shown.push(hits),
      () => true,
    );
    await vi.waitFor(() => expect(shown).toHaveLength(1));
    expect(shown[0].count).toBe(250);
    expect(shown[0].at(249)).toEqual(hitsOf(250, "the")[249]);
  });

  it("without a worker the page holds the answer it read", async () => {
    vi.stubGlobal("Worker", undefined);
    answers.set("the", [...hitsOf(3, "the"), { title: "no id" }]);
    answers.set("and", [...hitsOf(400, "and"), { title: "no id" }]);
    // A short answer leaves out a record that is no hit, as it always did; a long one keeps
    // its place and draws it as nothing.
    const [few] = await run("the");
    expect([few.count, held(few)]).toEqual([3, hitsOf(3, "the").map((hit, i) => [i, hit])]);
    const [many] = await run("and");
    expect([many.count, many.at(399), many.at(400)]).toEqual([401, hitsOf(400, "and")[399], null]);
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
    const [list] = await run("the");
    expect(list.count).toBe(12_345);
    await draw(list, 12_000);
    expect(list.at(12_000)).toEqual(hitsOf(12_345, "the")[12_000]);
    expect(kept.size).toBe(0);
    // An answer that went stale before it was read is let go of, not left to expire.
    expect(await run("the", () => false)).toEqual([]);
    expect(kept.size).toBe(0);
    lost = true;
    answers.set("and", hitsOf(250, "and"));
    const [again] = await run("and");
    expect(held(again)).toEqual(hitsOf(250, "and").map((hit, i) => [i, hit]));
  });

  it("the first rows that come with the reply are shown before the worker has the answer", async () => {
    const all = hitsOf(12_345, "the");
    let fetched: ((response: Response) => void) | null = null;
    vi.stubGlobal(
      "fetch",
      (_url: string, init?: RequestInit) =>
        new Promise<Response>((resolve) => {
          if (init?.method === "DELETE") resolve(new Response(""));
          else fetched = resolve;
        }),
    );
    vi.stubGlobal("__QUILLARY_IPC__", {
      invoke: () => Promise.reject("the page must not ask again"),
      invokeText: () => Promise.reject("the page must not hand the text over"),
      invokeFetched: (_cmd: string, _args: unknown, withHead?: boolean) =>
        Promise.resolve({
          url: "quillary://app/.answer/1",
          ...(withHead ? { head: all.slice(0, 100), count: all.length } : {}),
        }),
    });
    const [list] = await run("the");
    // Shown before the answer's bytes are fetched.
    expect(list.count).toBe(all.length);
    expect(held(list)).toEqual(all.slice(0, 100).map((hit, i) => [i, hit]));
    expect(list.fetched).toBe(false);
    await vi.waitFor(() => expect(fetched).not.toBeNull());
    // A row scrolled to meanwhile is asked for now and handed over once the worker has the answer.
    list.want(9000);
    await new Promise((next) => setTimeout(next, 10));
    expect(list.at(9000)).toBeUndefined();
    fetched!(new Response(JSON.stringify({ ok: true, value: all })));
    await vi.waitFor(() => expect(list.at(9000)).toEqual(all[9000]));
    expect(list.at(0)).toEqual(all[0]);
    expect(list.fetched).toBe(true);
  });
});

describe("the worker's keeping of an answer", () => {
  // Titles and snippets with what the indexing of the bytes must step over.
  const tricky = (n: number) =>
    Array.from({ length: n }, (_, i) => ({
      id: `n${i}`,
      title: `a "}]{[" ${i} — ünïcödé 🙂 \\`,
      snippet: `{"id": ${i} \\" {"id":"x"}`,
    }));
  const keeper = () => {
    const posted: HitsSlice[] = [];
    return { posted, keeper: new HitKeeper((slice) => posted.push(slice)) };
  };

  it.each([
    ["as the host writes it", (hits: SearchHit[]) => JSON.stringify({ ok: true, value: hits })],
    ["written otherwise", (hits: SearchHit[]) => JSON.stringify({ ok: true, value: hits }, null, 1)],
    [
      "with records that hold records",
      (hits: SearchHit[]) =>
        JSON.stringify({ ok: true, value: hits.map((h, i) => (i === 7 ? { ...h, more: [{ q: "}" }, h] } : h)) }),
    ],
  ])("an answer %s: the first rows with the count at once, any rows asked for after", (_, write) => {
    const hits = tricky(FIRST_SLICE * 3 + 7);
    const text = write(hits);
    const { posted, keeper: kept } = keeper();
    const parse = vi.spyOn(JSON, "parse");
    try {
      kept.keep({ search: 1, text: new TextEncoder().encode(text) });
      expect(posted).toEqual([{ search: 1, ok: true, from: 0, hits: hits.slice(0, FIRST_SLICE), count: hits.length }]);
      if (!text.includes("\n")) {
        // Read from the bytes where they lie: no parse of the whole.
        expect(parse.mock.calls.every(([arg]) => arg.length < text.length / 2)).toBe(true);
      }
    } finally {
      parse.mockRestore();
    }
    kept.rows({ search: 1, from: 250, to: 10_000 });
    kept.rows({ search: 1, from: 7, to: 9 });
    expect(posted.slice(1).map((s) => s.ok && [s.from, s.hits])).toEqual([
      [250, hits.slice(250)],
      // Only what a hit shows is taken of a record.
      [7, hits.slice(7, 9).map((h) => ({ id: h.id, title: h.title, snippet: h.snippet }))],
    ]);
  });

  it.each([
    ["an error", JSON.stringify({ ok: false, error: "The search failed" }), "The search failed"],
    ["an unreadable text", '{"ok":true,"value":[{"id":"n1","title":', "invoke: unreadable answer: "],
  ])("%s is told as its error text", (_, text, error) => {
    const { posted, keeper: kept } = keeper();
    kept.keep({ search: 3, text });
    expect(posted).toHaveLength(1);
    expect(posted[0]).toMatchObject({ search: 3, ok: false });
    expect(!posted[0].ok && posted[0].error.startsWith(error)).toBe(true);
  });

  it("keeps only the newest answer: rows of an older one are not handed over", () => {
    const { posted, keeper: kept } = keeper();
    kept.keep({ search: 1, text: JSON.stringify({ ok: true, value: tricky(300) }) });
    kept.keep({ search: 2, text: JSON.stringify({ ok: true, value: tricky(5) }) });
    kept.rows({ search: 1, from: 200, to: 300 });
    expect(posted.map((s) => s.search)).toEqual([1, 2]);
  });
});

describe("the rows the page holds", () => {
  it("asks for the pages about the rows drawn, once each, and holds a bounded number", () => {
    const asked: [number, number][] = [];
    const turns: (() => void)[] = [];
    const list = new PagedHits(
      50_000,
      (from, to) => asked.push([from, to]),
      (next) => turns.push(next),
    );
    // Rows drawn in one turn, across a page's edge: one request for both pages.
    for (const i of [PAGE * 3 + 90, PAGE * 3 + 95, PAGE * 4 + 2]) list.want(i);
    turns.splice(0).forEach((next) => next());
    expect(asked).toEqual([[PAGE * 3, PAGE * 5]]);
    // Asked already: not asked again before it comes; the last row asks only for what exists.
    list.want(PAGE * 4);
    list.want(49_999);
    turns.splice(0).forEach((next) => next());
    expect(asked.slice(1)).toEqual([[49_900, 50_000]]);
    const hit = (i: number) => ({ id: `n${i}`, title: "", snippet: "" });
    for (let page = 0; page < HELD_PAGES * 2; page++) {
      list.want(page * PAGE);
      list.take(
        page * PAGE,
        Array.from({ length: PAGE }, (_, k) => hit(page * PAGE + k)),
      );
    }
    const heldPages = new Set(held(list).map(([i]) => Math.floor(Number(i) / PAGE)));
    expect(heldPages.size).toBe(HELD_PAGES);
    // The pages kept are those about the row drawn last.
    expect(heldPages.has(HELD_PAGES * 2 - 1)).toBe(true);
    expect(heldPages.has(0)).toBe(false);
  });
});
