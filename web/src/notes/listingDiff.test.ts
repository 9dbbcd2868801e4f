// The listing worker reads a listing from its answer's bytes: a record whose bytes did not
// change since the listing before is not parsed again, and what it tells is what parsing the
// whole answer would tell.
import { describe, expect, it, vi } from "vitest";
import type { NoteSummary } from "../types";
import { applyListingChange, ListingTeller } from "./listingDiff";

const note = (id: string, updated: number, more: Partial<NoteSummary> = {}): NoteSummary => ({
  id,
  title: `“${id}” — ünïcödé {"id":"x"} \\`,
  created: 1,
  updated,
  space: null,
  entities: [],
  custom_title: false,
  expires: 0,
  ...more,
});
const bytes = (value: unknown) => new TextEncoder().encode(JSON.stringify({ ok: true, value }));

describe("a listing told from its bytes", () => {
  const notes = Array.from({ length: 300 }, (_, i) => note(`n${i}`, i));

  it("parses only the records that changed, and tells the listing parsing it whole would", () => {
    const teller = new ListingTeller();
    const first = teller.tell({ text: bytes(notes), base: -1 });
    const told = first.ok ? applyListingChange([], first) : [];
    expect(told).toEqual(notes);
    const next = [note("n7", 1000), ...notes.filter((n) => n.id !== "n7" && n.id !== "n9"), note("new", 5)];
    const parse = vi.spyOn(JSON, "parse");
    let reply;
    try {
      reply = teller.tell({ text: bytes(next), base: first.ok ? first.listing : -1 });
      expect(parse).toHaveBeenCalledTimes(2);
    } finally {
      parse.mockRestore();
    }
    expect(reply.ok && reply.fresh).toEqual([next[0], next.at(-1)]);
    expect(reply.ok && applyListingChange(told, reply)).toEqual(next);
    // Unchanged summaries are the very objects told before.
    expect(reply.ok && applyListingChange(told, reply)[1]).toBe(told[0]);
  });

  it.each([
    ["as text", (value: unknown) => JSON.stringify({ ok: true, value })],
    ["written otherwise", (value: unknown) => JSON.stringify({ ok: true, value }, null, 2)],
  ])("an answer %s tells the same", (_, write) => {
    const teller = new ListingTeller();
    const first = teller.tell({ text: write(notes), base: -1 });
    expect(first.ok && applyListingChange([], first)).toEqual(notes);
    const again = teller.tell({ text: write(notes), base: first.ok ? first.listing : -1 });
    expect(again.ok && again.same).toBe(true);
  });

  it("leaves out a record that is no summary, as the page does, learnt or told", () => {
    const value = [notes[0], { id: "" }, { title: "no id" }, notes[1]];
    const learner = new ListingTeller();
    const learnt = learner.tell({ text: bytes(value), base: -1, learn: true });
    const same = learner.tell({ text: bytes(value), base: learnt.ok ? learnt.listing : -1 });
    expect(same.ok && same.same).toBe(true);
    const told = new ListingTeller().tell({ text: bytes(value), base: -1 });
    expect(told.ok && applyListingChange([], told)).toEqual([notes[0], notes[1]]);
  });

  it("a record that is no JSON is told as an unreadable answer", () => {
    const text = JSON.stringify({ ok: true, value: [notes[0]] }).replace('"created":1', '"created":1x');
    const reply = new ListingTeller().tell({ text, base: -1 });
    expect(reply.ok).toBe(false);
    expect(!reply.ok && reply.error.startsWith("invoke: unreadable answer: ")).toBe(true);
  });
});
