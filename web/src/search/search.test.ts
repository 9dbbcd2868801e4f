import { describe, expect, it } from "vitest";
import { FIRST_HITS, takeHits } from "./useSearch";

describe("takeHits: a large answer is taken in slices", () => {
  const answer = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `n${i}`, title: `t${i}`, snippet: "s" }));

  it("shows the first screenful at once with the whole count, then every hit, one slice per turn", () => {
    const shown: [number, number][] = [];
    const lists: unknown[][] = [];
    const turns: (() => void)[] = [];
    takeHits(
      answer(50_000),
      (hits, n) => {
        shown.push([hits.length, n]);
        lists.push(hits);
      },
      () => true,
      (next) => turns.push(next),
    );
    expect(shown).toEqual([[FIRST_HITS, 50_000]]);
    let slices = 0;
    while (turns.length > 0) {
      turns.shift()!();
      slices += 1;
    }
    expect(slices).toBeGreaterThan(5);
    expect(shown.at(-1)).toEqual([50_000, 50_000]);
    expect(shown).toHaveLength(2);
    // The list shown first, which the page holds as its state, is never changed afterwards.
    expect(lists[0]).toHaveLength(FIRST_HITS);
  });

  it("stops taking an answer that a new key made stale", () => {
    const shown: number[] = [];
    const turns: (() => void)[] = [];
    let current = true;
    takeHits(
      answer(50_000),
      (hits) => shown.push(hits.length),
      () => current,
      (next) => turns.push(next),
    );
    turns.shift()!();
    current = false;
    while (turns.length > 0) turns.shift()!();
    expect(shown).toEqual([FIRST_HITS]);
  });

  it.each([
    ["a small answer", answer(3), [[3, 3]]],
    ["no answer list", { hits: 1 }, [[0, 0]]],
  ])("%s is shown whole at once", (_case, value, want) => {
    const shown: [number, number][] = [];
    takeHits(
      value,
      (hits, n) => shown.push([hits.length, n]),
      () => true,
      () => {
        throw new Error("no later turn");
      },
    );
    expect(shown).toEqual(want);
  });
});
