// Listings read off the page's thread and handed over as a change of the one before: the page
// must end with exactly the listing the store answered, keeping the summaries that did not
// change as the objects it already drew.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fetchAnswer } from "../bridge";
import type { NoteSummary } from "../types";
import { askListingEarly, forgetEarlyListing, ListingReader } from "./listing";
import {
  applyListingChange,
  listingChange,
  ListingTeller,
  type ListingReply,
  type ListingMessage,
} from "./listingDiff";

const note = (id: string, updated: number, more: Partial<NoteSummary> = {}): NoteSummary => ({
  id,
  title: id.toUpperCase(),
  created: 1,
  updated,
  space: null,
  entities: [],
  custom_title: false,
  expires: 0,
  ...more,
});

const before = [note("c", 3), note("b", 2), note("a", 1)];

describe("a listing told as a change of the one before", () => {
  it.each([
    ["nothing changed", before, true, 0],
    ["a save moved a note to the top", [note("a", 4), note("c", 3), note("b", 2)], false, 1],
    ["only the order changed", [before[1], before[0], before[2]], false, 0],
    ["a new note", [note("d", 5), ...before], false, 1],
    ["a note gone", [before[0], before[2]], false, 0],
    ["an entity added", [before[0], before[1], note("a", 1, { entities: ["Acme"] })], false, 1],
    ["a title changed", [note("c", 3, { title: "Other" }), before[1], before[2]], false, 1],
    ["everything new", [note("x", 9), note("y", 8)], false, 2],
  ])("%s", (_, next, same, freshCount) => {
    const change = listingChange(before, next);
    expect(change.same).toBe(same);
    expect(change.fresh).toHaveLength(freshCount);
    const built = applyListingChange(before, change);
    expect(built).toEqual(next);
    // Unchanged summaries are the very objects of the listing before.
    built.forEach((n) => {
      const old = before.find((o) => o.id === n.id);
      if (old && JSON.stringify(old) === JSON.stringify(n)) expect(n).toBe(old);
    });
  });

  it("the teller reads the answer's envelope, and tells against an unknown listing from nothing", () => {
    const teller = new ListingTeller();
    const text = (value: unknown) => JSON.stringify({ ok: true, value });
    const first = teller.tell({ text: text(before), base: -1 });
    expect(first.ok && first.fresh).toEqual(before);
    const listing = first.ok ? first.listing : -1;
    const second = teller.tell({ text: text(before), base: listing });
    expect(second.ok && second.same).toBe(true);
    // The page holds another listing than the teller's last: every summary is sent again.
    const third = teller.tell({ text: text(before), base: listing });
    expect(third.ok && third.fresh).toHaveLength(3);
    expect(teller.tell({ text: JSON.stringify({ ok: false, error: "No notebook" }), base: -1 })).toEqual({
      ok: false,
      error: "No notebook",
    });
    expect(teller.tell({ text: "{cut sh", base: -1 }).ok).toBe(false);
  });
});

describe("the teller's compare form of the listing it told last", () => {
  const text = (value: unknown) => JSON.stringify({ ok: true, value });
  const base = note("a", 1, { title: "Plan", space: "s1", entities: ["Acme", "Bob"] });
  // Each is one note's summary before and after a change the page must be told about: a field
  // of its own, or texts that would read alike were they simply put together.
  it.each<[string, Partial<NoteSummary>, Partial<NoteSummary>]>([
    ["the title", {}, { title: "Plans" }],
    ["the created time", {}, { created: 2 }],
    ["the updated time", {}, { updated: 2 }],
    ["the space", {}, { space: "s2" }],
    ["no space against an empty one's name", { space: null }, { space: "" }],
    ["the custom-title flag", {}, { custom_title: true }],
    ["the expiry", {}, { expires: 5 }],
    ["an entity more", {}, { entities: ["Acme", "Bob", "Cy"] }],
    ["entities split differently", { entities: ["Ac", "meBob"] }, { entities: ["Acme", "Bob"] }],
    ["a title's end moved into the space", { title: "Pla", space: "ns1" }, { title: "Plan", space: "s1" }],
    ["a title with another non-ASCII letter", { title: "Café" }, { title: "Cafè" }],
  ])("%s", (_, was, now) => {
    const teller = new ListingTeller();
    const others = [note("b", 9), note("c", 8)];
    const first = teller.tell({ text: text([...others, { ...base, ...was }]), base: -1 });
    const listing = first.ok ? first.listing : -1;
    const changed = { ...base, ...now };
    const reply = teller.tell({ text: text([...others, changed]), base: listing });
    expect(reply.ok).toBe(true);
    if (!reply.ok) return;
    expect(reply.same).toBe(false);
    expect(reply.fresh).toEqual([changed]);
    expect(Array.from(reply.order)).toEqual([0, 1, -1]);
  });

  it("tells rows that moved by their place in the listing told before", () => {
    const teller = new ListingTeller();
    const first = teller.tell({ text: text(before), base: -1 });
    const told = first.ok ? applyListingChange([], first) : [];
    const next = [note("a", 4), before[0], before[1]];
    const reply = teller.tell({ text: text(next), base: first.ok ? first.listing : -1 });
    expect(reply.ok && Array.from(reply.order)).toEqual([-1, 0, 1]);
    expect(reply.ok && applyListingChange(told, reply)).toEqual(next);
  });
});

/** A worker run in this thread, answering as the listing worker does. */
class InlineWorker {
  static broken = false;
  static made = 0;
  static messages = 0;
  /** What the worker told, in order. */
  static told: ListingReply[] = [];
  /** Every message's kind, in order: "text", "piece" or "url". */
  static kinds: string[] = [];
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  private teller = new ListingTeller();
  constructor() {
    InlineWorker.made++;
  }
  postMessage(message: ListingMessage) {
    InlineWorker.messages++;
    InlineWorker.kinds.push("url" in message ? "url" : "piece" in message ? "piece" : "text");
    setTimeout(() => {
      if (InlineWorker.broken) this.onerror?.(new Event("error"));
      else
        void this.teller.takeFetched(message, fetchAnswer).then((reply) => {
          if (reply === null) return;
          InlineWorker.told.push(reply);
          this.onmessage?.({ data: reply } as MessageEvent);
        });
    }, 0);
  }
  terminate() {}
}

describe("the page's listing reader", () => {
  let answer: unknown[];
  let reader: ListingReader;
  let shown: NoteSummary[];
  const read = () =>
    reader.read(
      () => shown,
      (list) => (shown = list),
    );

  beforeEach(() => {
    answer = before;
    shown = [];
    reader = new ListingReader();
    InlineWorker.broken = false;
    InlineWorker.made = 0;
    InlineWorker.messages = 0;
    InlineWorker.told = [];
    InlineWorker.kinds = [];
    vi.stubGlobal("Worker", InlineWorker);
    vi.stubGlobal("__QUILLARY_IPC__", {
      invoke: () => Promise.reject("the page must not read the listing itself"),
      invokeText: (cmd: string) =>
        Promise.resolve(cmd === "list_notes" ? JSON.stringify({ ok: true, value: answer }) : "null"),
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  it("ends with the store's listing, keeping unchanged summaries and an unchanged listing as they were", async () => {
    const first = await read();
    expect(first).toEqual({ previous: [], list: before });
    const held = shown;
    answer = [note("a", 4), before[0], before[1]];
    const second = await read();
    expect(second.previous).toBe(held);
    expect(shown).toEqual(answer);
    expect(shown[1]).toBe(held[0]);
    expect(shown[2]).toBe(held[1]);
    const now = shown;
    await read();
    expect(shown).toBe(now);
    expect(InlineWorker.made).toBe(1);
  });

  it("a listing read while nothing is shown is read on the page; the next ones come as changes of it", async () => {
    expect((await read()).list).toEqual(before);
    // The next reading is asked for at once, while the worker is still learning the first.
    answer = [note("a", 4), before[0], before[1]];
    const held = (await read()).previous;
    await read();
    expect(shown).toEqual(answer);
    expect(shown[1]).toBe(held[0]);
    const [learnt, second, third] = InlineWorker.told;
    expect(learnt.ok && learnt.fresh).toEqual([]);
    expect(second.ok && second.fresh).toEqual([answer[0]]);
    expect(third.ok && third.same).toBe(true);
  });

  it("a listing longer than a piece reaches the worker in pieces and is told whole", async () => {
    reader = new ListingReader(64);
    await read();
    answer = [note("a", 4), before[0], before[1]];
    const held = (await read()).previous;
    expect(shown).toEqual(answer);
    expect(shown[1]).toBe(held[0]);
    const [learnt, second] = InlineWorker.told;
    expect(learnt.ok && learnt.fresh).toEqual([]);
    expect(second.ok && second.fresh).toEqual([answer[0]]);
    const pieces = (value: unknown[]) => Math.ceil(JSON.stringify({ ok: true, value }).length / 64);
    expect(InlineWorker.messages).toBe(pieces(before) + pieces(answer));
  });

  it("a piece that would end between the halves of a surrogate pair ends before it", async () => {
    const emoji = note("c", 3, { title: "plan 😀 done" });
    answer = [emoji, before[1], before[2]];
    // The first piece would end with the emoji's first half.
    reader = new ListingReader(JSON.stringify({ ok: true, value: answer }).indexOf("😀") + 1);
    await read();
    const held = shown;
    // A note in front moves the emoji away from the pieces' ends.
    answer = [note("a", 4), emoji, before[1]];
    await read();
    expect(shown).toEqual(answer);
    expect(shown[1]).toBe(held[0]);
    // Parted, each half was made into other bytes than the whole, and the note taken for changed.
    const [, second] = InlineWorker.told;
    expect(second.ok && second.fresh).toEqual([answer[0]]);
  });

  it("tells the notes a listing left out, not those it changed", async () => {
    await read();
    answer = [note("a", 4), before[0]];
    const { gone, list } = await read();
    expect(list).toEqual(answer);
    expect(gone).toEqual([before[1]]);
    expect((await read()).gone).toEqual([]);
  });

  it("a listing the page replaced meanwhile (another notebook) is taken whole", async () => {
    await read();
    shown = [note("z", 1)];
    answer = [note("z", 1), ...before];
    const kept = shown[0];
    await read();
    expect(shown).toEqual(answer);
    expect(shown[0]).toBe(kept);
  });

  it("readings run one after the other, each applied before the next is asked for", async () => {
    const applied: string[][] = [];
    const order = [before, [note("a", 4), before[0], before[1]], [note("b", 5), note("a", 4), before[0]]];
    let asked = 0;
    vi.stubGlobal("__QUILLARY_IPC__", {
      invoke: () => Promise.reject("unused"),
      invokeText: () => {
        const value = order[asked++];
        // A later answer that comes quicker must still come second.
        return new Promise((resolve) =>
          setTimeout(() => resolve(JSON.stringify({ ok: true, value })), 30 - 10 * asked),
        );
      },
    });
    const apply = (list: NoteSummary[]) => {
      shown = list;
      applied.push(list.map((n) => n.id));
    };
    await Promise.all([0, 1, 2].map(() => reader.read(() => shown, apply)));
    expect(applied).toEqual([
      ["c", "b", "a"],
      ["a", "c", "b"],
      ["b", "a", "c"],
    ]);
  });

  it("without a worker, or with one that breaks, the page reads the answer itself", async () => {
    InlineWorker.broken = true;
    await read();
    expect(shown).toEqual(before);
    vi.stubGlobal("Worker", undefined);
    answer = [note("a", 4), before[0], before[1]];
    await read();
    expect(shown).toEqual(answer);
  });

  describe("left by the bridge to be fetched", () => {
    /** The answers kept for fetching, each served once, as the native side does. */
    let kept: Map<string, string>;
    let lost: boolean;
    beforeEach(() => {
      kept = new Map();
      lost = false;
      vi.stubGlobal("fetch", (url: string) => {
        const text = lost ? undefined : kept.get(url.replace(/\?gzip$/, ""));
        kept.delete(url.replace(/\?gzip$/, ""));
        return Promise.resolve(new Response(text ?? "Not found", { status: text === undefined ? 404 : 200 }));
      });
      vi.stubGlobal("__QUILLARY_IPC__", {
        invoke: () => Promise.reject("the page must not read the listing itself"),
        invokeText: () => Promise.resolve(JSON.stringify({ ok: true, value: answer })),
        invokeFetched: () => {
          const url = `quillary://app/.answer/${kept.size + 1}`;
          kept.set(url, JSON.stringify({ ok: true, value: answer }));
          return Promise.resolve({ url });
        },
      });
    });

    /** Reads the listing, then the one after a save moved a note to the top: the summaries that
     *  did not change are the objects shown before. */
    const readThenSaved = async () => {
      await read();
      expect(shown).toEqual(before);
      const held = shown;
      answer = [note("a", 4), before[0], before[1]];
      await read();
      expect(shown).toEqual(answer);
      expect(shown[1]).toBe(held[0]);
    };

    it("the worker fetches later listings itself, and the page keeps unchanged summaries as they were", async () => {
      await readThenSaved();
      const now = shown;
      await read();
      expect(shown).toBe(now);
      // The first, read while nothing was shown, came in the reply, for the page to read at once.
      expect(InlineWorker.kinds).toEqual(["text", "url", "url"]);
      expect(kept.size).toBe(0);
    });

    // The first listing, asked for early, comes in the reply for the page to read and is left for
    // the worker to learn it from; when it is gone before the worker fetched it, the next
    // listing is told whole.
    it.each([
      ["learnt from there", false, 1],
      ["gone before it was fetched", true, 3],
    ])("the early listing left as well: %s", async (_, gone, fresh) => {
      const ipc = (globalThis as { __QUILLARY_IPC__?: object }).__QUILLARY_IPC__;
      vi.stubGlobal("__QUILLARY_IPC__", {
        ...ipc,
        invokeTextGiven: () => {
          const url = "quillary://app/.answer/early";
          const text = JSON.stringify({ ok: true, value: answer });
          if (!gone) kept.set(url, text);
          return Promise.resolve({ text, url });
        },
      });
      askListingEarly();
      await readThenSaved();
      expect(InlineWorker.kinds).toEqual(["url", "url"]);
      const told = InlineWorker.told[1];
      expect(told.ok && told.fresh).toHaveLength(fresh);
    });

    it("an answer gone before the worker fetched it, or a worker that breaks, is read the other way", async () => {
      await read();
      lost = true;
      answer = [note("a", 4), before[0], before[1]];
      await read();
      expect(shown).toEqual(answer);
      lost = false;
      InlineWorker.broken = true;
      answer = [note("b", 5), ...answer];
      await read();
      expect(shown).toEqual(answer);
      expect(InlineWorker.kinds).toEqual(["text", "url", "text", "url"]);
    });
  });

  describe("asked for early, as the page starts", () => {
    // Each: what the early ask met, whether the page left the notebook before its first reading,
    // and how many times the listing is asked for in all by the first reading.
    it.each<[string, "answer" | "rejected" | "failed", boolean, number]>([
      ["its answer is the first reading's", "answer", false, 1],
      ["a bridge that failed it: asked again", "rejected", false, 2],
      ["a listing that failed: asked again", "failed", false, 2],
      ["a notebook left before the first reading: asked again", "answer", true, 2],
    ])("%s", async (_, early, left, asks) => {
      const earlyAnswer = [note("e", 9)];
      let asked = 0;
      vi.stubGlobal("__QUILLARY_IPC__", {
        invoke: () => Promise.reject("the page must not read the listing itself"),
        invokeText: () => {
          asked++;
          if (asked > 1) return Promise.resolve(JSON.stringify({ ok: true, value: answer }));
          if (early === "rejected") return Promise.reject("the bridge broke");
          if (early === "failed") return Promise.resolve(JSON.stringify({ ok: false, error: "busy" }));
          return Promise.resolve(JSON.stringify({ ok: true, value: earlyAnswer }));
        },
      });
      askListingEarly();
      if (left) forgetEarlyListing();
      await read();
      expect(asked).toBe(asks);
      expect(shown).toEqual(asks === 1 ? earlyAnswer : answer);
      // Taken once: the next reading asks again.
      await read();
      expect(asked).toBe(asks + 1);
      expect(shown).toEqual(answer);
    });
  });

  it("a failed listing rejects with its error text and applies nothing", async () => {
    await read();
    const held = shown;
    vi.stubGlobal("__QUILLARY_IPC__", {
      invoke: () => Promise.reject("unused"),
      invokeText: () => Promise.resolve(JSON.stringify({ ok: false, error: "Command list_notes not found" })),
    });
    await expect(read()).rejects.toBe("Command list_notes not found");
    expect(shown).toBe(held);
  });
});
