import { describe, expect, it } from "vitest";
import { cleanReleaseNotes } from "./releaseNotes";
import { printUnderTitle } from "./printNote";
import { keptIn } from "../capture/useCapture";
import { notebookOf, SIGNED_OUT, type AuthStatus } from "../types";

describe("cleanReleaseNotes", () => {
  it.each([
    ["", ""],
    [null, ""],
    ["   \n ", ""],
    ["Latest Lumenfold Quillary", ""],
    ["latest lumenfold quillary.", ""],
    ["  LATEST LUMENFOLD QUILLARY  ", ""],
    ["Latest Lumenfold Quillary!", "Latest Lumenfold Quillary!"],
    ["- **Faster** search", "• Faster search"],
    ["* one\n  - two\n-three", "• one\n• two\n-three"],
    ["**a** and **b**", "a and b"],
    ["**not\nclosed** here", "**not\nclosed** here"],
    ["\tfix\n", "fix"],
  ])("%j gives %j", (body, want) => {
    expect(cleanReleaseNotes(body)).toBe(want);
  });
});

describe("kept recordings and their notebook", () => {
  const kept = (id: number, notebook?: string) => ({
    id,
    result: { transcript: "", wav_base64: "UklGRg==", seconds: 1, sample_count: 16000, mic_active: true },
    reason: "r",
    notebook,
  });
  const list = [kept(1, "ann@x.io"), kept(2, "local"), kept(3)];
  const status = (over: Partial<AuthStatus>): AuthStatus => ({ ...SIGNED_OUT, ...over });

  it.each([
    [status({}), [2, 3]],
    [status({ signedIn: true, email: "ann@x.io" }), [1, 3]],
    [status({ signedIn: true, email: "bo@x.io" }), [3]],
    [status({ demo: true, signedIn: true, email: "ann@x.io" }), []],
  ])("%j shows %j", (auth, ids) => {
    expect(keptIn(list, notebookOf(auth)).map((k) => k.id)).toEqual(ids);
  });
});

describe("printing a note", () => {
  const fakeWindow = () => {
    const listeners: (() => void)[] = [];
    const seen: string[] = [];
    const win = {
      document: { title: "Quillary" },
      addEventListener: (_: string, fn: () => void) => listeners.push(fn),
      print: () => seen.push(win.document.title),
    };
    return { win, seen, done: () => listeners.forEach((fn) => fn()) };
  };

  it.each([
    ["Lease with Ann", "Lease with Ann"],
    ["  ", "Quillary"],
  ])("%j prints as %j and the page's title comes back after", (title, printed) => {
    const { win, seen, done } = fakeWindow();
    printUnderTitle(title, win as unknown as Window);
    expect(seen).toEqual([printed]);
    done();
    expect(win.document.title).toBe("Quillary");
  });
});
