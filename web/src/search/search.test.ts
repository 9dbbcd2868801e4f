import { describe, expect, it } from "vitest";
import { acceleratorFromKeydown, captureStep, HOTKEY_NEEDS_MODIFIER, shownHotkey } from "./accelerator";
import { FIRST_HITS, takeHits } from "./useSearch";

const press = (key: string, mods = "") => ({
  key,
  ctrlKey: mods.includes("c"),
  altKey: mods.includes("a"),
  shiftKey: mods.includes("s"),
  metaKey: mods.includes("m"),
});

describe("acceleratorFromKeydown", () => {
  it.each([
    [press("k", "ca"), "Ctrl+Alt+K"],
    [press("K", "cas"), "Ctrl+Alt+Shift+K"],
    [press("F5", "m"), "Super+F5"],
    [press("ArrowUp", "cm"), "Ctrl+Super+ArrowUp"],
    [press("!", "cs"), "Ctrl+Shift+!"],
    [press(" ", "c"), "Ctrl+Space"],
    [press("Shift", "s"), null],
    [press("Control", "c"), null],
    [press("Alt", "a"), null],
    [press("Meta", "m"), null],
  ])("%j gives %j", (e, want) => {
    expect(acceleratorFromKeydown(e)).toBe(want);
  });
});

describe("captureStep", () => {
  it.each([
    [press("Shift", "s"), { kind: "wait" }],
    [press("Escape"), { kind: "cancel" }],
    [press("Escape", "c"), { kind: "set", accelerator: "Ctrl+Escape" }],
    [press("k"), { kind: "refuse", message: HOTKEY_NEEDS_MODIFIER }],
    [press("K", "s"), { kind: "refuse", message: HOTKEY_NEEDS_MODIFIER }],
    [press("k", "ca"), { kind: "set", accelerator: "Ctrl+Alt+K" }],
    [press("t", "m"), { kind: "set", accelerator: "Super+T" }],
  ])("%j → %j", (e, want) => {
    expect(captureStep(e)).toEqual(want);
  });
});

describe("shownHotkey", () => {
  it.each([
    ["CmdOrCtrl+Alt+L", "Ctrl+Alt+L"],
    ["Ctrl+Alt+L", "Ctrl+Alt+L"],
    ["CmdOrCtrl+CmdOrCtrl+X", "Ctrl+CmdOrCtrl+X"],
  ])("%s shows as %s", (stored, want) => {
    expect(shownHotkey(stored)).toBe(want);
  });
});

describe("takeHits: a large answer is taken in slices", () => {
  const answer = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `n${i}`, title: `t${i}`, snippet: "s" }));

  it("shows the first screenful at once with the whole count, then every hit, one slice per turn", () => {
    const shown: [number, number][] = [];
    const turns: (() => void)[] = [];
    takeHits(answer(50_000), (hits, n) => shown.push([hits.length, n]), () => true, (next) => turns.push(next));
    expect(shown).toEqual([[FIRST_HITS, 50_000]]);
    let slices = 0;
    while (turns.length > 0) {
      turns.shift()!();
      slices += 1;
    }
    expect(slices).toBeGreaterThan(5);
    expect(shown.at(-1)).toEqual([50_000, 50_000]);
    expect(shown).toHaveLength(2);
  });

  it("stops taking an answer that a new key made stale", () => {
    const shown: number[] = [];
    const turns: (() => void)[] = [];
    let current = true;
    takeHits(answer(50_000), (hits) => shown.push(hits.length), () => current, (next) => turns.push(next));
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
    takeHits(value, (hits, n) => shown.push([hits.length, n]), () => true, () => {
      throw new Error("no later turn");
    });
    expect(shown).toEqual(want);
  });
});
