import { describe, expect, it } from "vitest";
import type { NoteSummary } from "../types";
import { keepUnchanged } from "./noteList";
import { cutTitle, noteTitleFromMarkdown, titleFromMarkdown } from "./noteTitle";
import { groupNotesByRecency, noteTimeLabel, recencyGroup } from "./recency";
import { badgeFace } from "./tempBadge";

describe("titleFromMarkdown", () => {
  it.each([
    ["# Plan\n\nbody", "Plan"],
    ["## Second level\ntext", "Second level"],
    ["\n\n   \n", "Untitled"],
    ["", "Untitled"],
    ["> # Quoted heading", "# Quoted heading"],
    ["> quoted", "quoted"],
    ["1. **Bold** item", "Bold item"],
    ["- bullet", "bullet"],
    ["+ plus", "plus"],
    ["-no space", "-no space"],
    ["12.no space", "12.no space"],
    ["`code` and _em_", "code and em"],
    ["a\\*b\\#c", "ab#c"],
    ["a\\\\b", "a\\b"],
    ["\n\n  second line wins\nthird", "second line wins"],
    ["####\nreal", "real"],
    ["line\r\nnext", "line"],
  ])("%j gives %j", (markdown, want) => {
    expect(titleFromMarkdown(markdown)).toBe(want);
  });

  it("cuts a long first line to 80 units", () => {
    expect(titleFromMarkdown("x".repeat(100))).toBe("x".repeat(80));
  });

  it("never splits a surrogate pair at the cut", () => {
    const title = cutTitle("a".repeat(79) + "😀tail");
    expect(title).toBe("a".repeat(79));
    expect(cutTitle("a".repeat(78) + "😀tail")).toBe("a".repeat(78) + "😀");
  });

  it("a failing markdown writer gives Untitled", () => {
    expect(
      noteTitleFromMarkdown(() => {
        throw new Error("bad block");
      }),
    ).toBe("Untitled");
  });
});

describe("recency groups", () => {
  // A fixed local noon; offsets are local calendar days back.
  const now = new Date(2026, 2, 12, 12, 0, 0);
  const at = (daysBack: number, hour = 10) =>
    new Date(now.getFullYear(), now.getMonth(), now.getDate() - daysBack, hour).getTime();

  it.each([
    [at(0, 0), "Today"],
    [at(0, 11), "Today"],
    [at(1, 23), "Yesterday"],
    [at(1, 0), "Yesterday"],
    [at(2), "Earlier this week"],
    [at(6, 0), "Earlier this week"],
    [at(7, 23), "Earlier"],
    [0, "Earlier"],
  ])("time %d is %s", (time, want) => {
    expect(recencyGroup(time, now)).toBe(want);
  });

  it("keeps list order within groups, drops empty groups, falls back to created", () => {
    const notes = [
      { id: "a", updated: at(0), created: 0 },
      { id: "b", updated: 0, created: at(3) },
      { id: "c", updated: at(0, 9), created: 0 },
      { id: "d", updated: 0, created: 0 },
    ];
    const groups = groupNotesByRecency(notes, now);
    expect(groups.map((g) => [g.label, g.notes.map((n) => n.id)])).toEqual([
      ["Today", ["a", "c"]],
      ["Earlier this week", ["b"]],
      ["Earlier", ["d"]],
    ]);
  });

  it("labels today's notes by time of day and older ones by date", () => {
    expect(noteTimeLabel(at(0, 9), now, "en-US")).toMatch(/^9:00\sAM$/);
    expect(noteTimeLabel(at(3), now, "en-US")).toBe("Mar 9");
  });
});

describe("temp note badge", () => {
  const now = 1_000_000_000;
  it.each([
    [now + 4.5 * 60000, 5, true, "💣 5m"],
    [now + 5 * 60000, 5, true, "💣 5m"],
    [now + 5.5 * 60000, 6, false, "⏳ 6m"],
    [now + 30 * 60000, 30, false, "⏳ 30m"],
    [now + 1, 1, true, "💣 1m"],
    [now - 10 * 60000, 1, true, "💣 1m"],
  ])("expires %d → %d minutes", (expires, minutes, lit, text) => {
    expect(badgeFace(expires, now)).toEqual({ minutes, lit, text });
  });
});

describe("a new listing keeps the summaries that did not change", () => {
  const note = (id: string, updated: number, title = id): NoteSummary => ({
    id,
    title,
    created: 1,
    updated,
    space: null,
    entities: [],
    custom_title: false,
    expires: 0,
  });

  it("keeps every unchanged summary as the same object, and only the saved one is new", () => {
    const shown = [note("a", 3), note("b", 2), note("c", 1)];
    const next = keepUnchanged(shown, [note("b", 4, "b edited"), note("a", 3), note("c", 1)]);
    expect(next.map((n) => n.title)).toEqual(["b edited", "a", "c"]);
    expect(next[0]).not.toBe(shown[1]);
    expect(next[1]).toBe(shown[0]);
    expect(next[2]).toBe(shown[2]);
  });

  it.each([
    ["nothing changed", [note("a", 2), note("b", 1)], true],
    ["the order changed", [note("b", 1), note("a", 2)], false],
    ["a note went", [note("a", 2)], false],
    ["an entity changed", [note("a", 2), { ...note("b", 1), entities: ["Acme"] }], false],
  ])("%s: the same list back is %s", (_case, listed, same) => {
    const shown = [note("a", 2), note("b", 1)];
    expect(keepUnchanged(shown, listed) === shown).toBe(same);
  });
});
