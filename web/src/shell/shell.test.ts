import { describe, expect, it } from "vitest";
import { cleanReleaseNotes } from "./releaseNotes";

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
