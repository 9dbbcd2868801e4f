import { describe, expect, it } from "vitest";
import { askAnswer, authStatus, noteSummaries, searchHits } from "./records";
import { downloadText } from "./shell/StatusBar";
import { updateFromCheck } from "./shell/useUpdater";
import { matchCount } from "./search/SearchResults";
import { undoToastText } from "./notes/UndoToast";

describe("answers of an unexpected shape", () => {
  it("note summaries drop records without an id and default the rest", () => {
    expect(noteSummaries([{ id: "a" }, { title: "no id" }, null, "x", { id: "" }])).toEqual([
      { id: "a", title: "", created: 0, updated: 0, space: null, entities: [], custom_title: false, expires: 0 },
    ]);
    expect(noteSummaries({ not: "a list" })).toEqual([]);
  });

  const summary = {
    id: "n",
    title: "T",
    created: 1,
    updated: 2,
    space: "s",
    custom_title: true,
    expires: 3,
    entities: ["e"],
  };
  it.each([
    ["as the native side writes it", summary, summary],
    ["with a field more", { ...summary, blocks: [] }, summary],
    ["with a name that is not text", { ...summary, entities: ["e", 7] }, summary],
    ["with a time that is not a number", { ...summary, updated: "2" }, { ...summary, updated: 0 }],
    ["without a space", { ...summary, space: undefined }, { ...summary, space: null }],
  ])("a note summary %s reads as the summary's fields alone", (_, record, read) => {
    expect(noteSummaries([record])).toStrictEqual([read]);
  });

  it("search hits keep only text fields", () => {
    expect(searchHits([{ id: "a", title: 3, snippet: "s" }, { snippet: "no id" }])).toEqual([
      { id: "a", title: "", snippet: "s" },
    ]);
  });

  it("an ask answer without members reads as empty", () => {
    expect(askAnswer({ answer: "x", sources: ["a", 1] })).toEqual({
      answer: "x",
      truncated: false,
      sources: ["a"],
      considered: 0,
      narrowed: false,
    });
    expect(askAnswer(null).answer).toBe("");
  });

  it("an auth status that is not an object is ignored", () => {
    expect(authStatus("nope")).toBeNull();
    expect(authStatus({ signedIn: "yes", email: 5 })).toMatchObject({ signedIn: false, email: "" });
  });
});

describe("downloadText", () => {
  it.each([
    [null, null],
    [{ phase: "start" }, "Downloading speech model… 0%"],
    [{ phase: "progress", pct: 42 }, "Downloading speech model… 42%"],
    [{ phase: "extract" }, "Setting up speech model…"],
    [{ phase: "done" }, null],
    [{ phase: "error", message: "boom" }, null],
  ])("%j shows %j", (payload, want) => {
    expect(downloadText(payload)).toBe(want);
  });
});

describe("updateFromCheck", () => {
  it.each([
    [null, null],
    [{ available: false, version: "0.3.0" }, null],
    [{ version: "" }, null],
    [
      { version: "0.3.0", body: "notes", rid: 7 },
      { version: "0.3.0", body: "notes", handle: 7 },
    ],
    [
      { available: true, version: "0.3.0" },
      { version: "0.3.0", body: "", handle: null },
    ],
  ])("%j gives %j", (answer, want) => {
    expect(updateFromCheck(answer)).toEqual(want);
  });
});

describe("texts", () => {
  it.each([
    [0, "0 matches"],
    [1, "1 match"],
    [2, "2 matches"],
  ])("%d hits: %s", (n, want) => expect(matchCount(n)).toBe(want));

  it("toasts quote the title with curly quotes", () => {
    expect(undoToastText({ id: "a", title: "Plan", boom: false })).toBe("Deleted “Plan”");
    expect(undoToastText({ id: "a", title: "Temp note", boom: true })).toBe(
      "💥 “Temp note” self-destructed, as promised",
    );
  });
});
