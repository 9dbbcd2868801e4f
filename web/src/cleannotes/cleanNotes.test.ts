import { describe, expect, it } from "vitest";
import { cleanNotesShown, fuseFailed, fuseSucceeded, meetingNotesMarkdown } from "./cleanNotes";

describe("fuse results", () => {
  it.each([
    [{ notes: "## Summary\n- a", truncated: false }, "## Summary\n- a", false],
    [{ notes: "cut", truncated: true }, "cut", true],
    [{ notes: 5, truncated: "yes" }, "", false],
    [null, "", false],
  ])("answer %j", (answer, notes, truncated) => {
    expect(fuseSucceeded(answer)).toEqual({ cleanNotes: notes, fuseError: "", cleanNotesTruncated: truncated });
  });

  it("keeps a failure's text out of the clean notes", () => {
    const failed = fuseFailed("Sign in to use this");
    expect(failed.cleanNotes).toBe("");
    expect(failed.cleanNotesTruncated).toBe(false);
    expect(cleanNotesShown(failed)).toBe("❌ Sign in to use this");
    // What "Add to note", "Replace" and the minutes read stays empty, so nothing is sent.
    expect(failed.cleanNotes.trim()).toBe("");
  });

  it("shows the notes of a successful fuse", () => {
    expect(cleanNotesShown(fuseSucceeded({ notes: "n" }))).toBe("n");
  });

  it("dates the section it adds", () => {
    const when = new Date(2026, 11, 16, 9, 5);
    const md = meetingNotesMarkdown("- one", when);
    expect(md).toBe(`## Meeting notes — ${when.toLocaleString()}\n\n- one`);
  });
});
