import { describe, expect, it } from "vitest";
import { acceleratorFromKeydown, captureStep, HOTKEY_NEEDS_MODIFIER, shownHotkey } from "./accelerator";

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
