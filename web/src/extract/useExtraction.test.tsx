// @vitest-environment jsdom
// Fuse and extraction against a stand-in bridge: a failed fuse never reaches the note, the names
// found go to the note open when the extraction began, and a failed send keeps the extraction.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { NOTHING_TO_FUSE } from "../cleannotes/cleanNotes";
import { useCleanNotes, type CleanNotes } from "../cleannotes/useCleanNotes";
import type { Editor } from "../notes/editor";
import { useAppState } from "../shell/appState";
import { createAppRoot, installFakeBridge, type BridgeCall, type FakeBridge } from "../testing/fakeBridge";
import { inNotebook } from "../testing/standInNotebook";
import { NOTHING_TO_EXTRACT, useExtraction, type ExtractionPanel } from "./useExtraction";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let calls: BridgeCall[];
let answers: FakeBridge["answers"];
let status: string;
let doc: string[];
let noteId: string | null;
let clean: CleanNotes;
let x: ExtractionPanel;
let root: ReturnType<typeof createRoot>;

const editor = {
  get document() {
    return doc.map((text) => ({ text }));
  },
  tryParseMarkdownToBlocks: (md: string) => md.split("\n\n").map((text) => ({ text })),
  insertBlocks: (blocks: { text: string }[]) => void doc.push(...blocks.map((b) => b.text)),
  replaceBlocks: (_old: unknown, blocks: { text: string }[]) => void (doc = blocks.map((b) => b.text)),
} as unknown as Editor;

// The open note is `doc`, its id `noteId`, both as they are at the moment they are read.
const notebook = {
  currentMarkdown: () => doc.join("\n"),
  currentNoteIdRef: {
    get current() {
      return noteId;
    },
  },
  reloadNotes: async () => [],
};

function Probe(props: { transcript: string }) {
  status = useAppState().statusMessage;
  clean = useCleanNotes({ transcript: props.transcript });
  x = useExtraction({
    transcript: props.transcript,
    // As the page wires it: the extraction reads what the Notes tab shows.
    cleanNotes: clean.shownNotes,
    loadEntities: async () => {},
  });
  return null;
}

const drawProbe = (transcript: string) =>
  root.render(inNotebook({ notebook, editor }, <Probe transcript={transcript} />));

beforeEach(async () => {
  status = "";
  doc = [""];
  noteId = "note-a";
  const bridge = installFakeBridge();
  calls = bridge.calls;
  answers = bridge.answers;
  root = createAppRoot(document.createElement("div"));
  await act(async () => drawProbe(""));
});
afterEach(async () => act(async () => root.unmount()));

const withTranscript = (t: string) => act(async () => drawProbe(t));

describe("fusing", () => {
  it("asks for something to fuse first and calls nothing", async () => {
    await act(() => clean.fuseNotes());
    expect(status).toBe(NOTHING_TO_FUSE);
    expect(calls).toEqual([]);
  });

  it("shows a failed fuse's error but never adds it to the note", async () => {
    await withTranscript("the call");
    answers.set("fuse_notes", () => Promise.reject("Sign in to use this"));
    await act(() => clean.fuseNotes());
    expect(clean.fuseError).toBe("❌ Sign in to use this");
    expect(clean.cleanNotes).toBe("");
    act(() => clean.addCleanNotesToNote());
    act(() => clean.replaceNoteWithCleanNotes());
    expect(doc).toEqual([""]);

    // The extraction reads the clean notes as the tab shows them, the error line included,
    // rather than sending empty notes.
    answers.set("extract_entities", () => Promise.resolve({ contacts: [], tasks: [], deal_signals: [] }));
    await act(() => x.extractFromCall());
    expect(calls.find((c) => c.cmd === "extract_entities")?.args.notes).toBe("❌ Sign in to use this");
  });

  it("after a failed fuse with nothing else, extraction still goes ahead on the error line", async () => {
    doc = [""];
    await withTranscript("the call");
    answers.set("fuse_notes", () => Promise.reject("timed out"));
    await act(() => clean.fuseNotes());
    await withTranscript("");
    answers.set("extract_entities", () => Promise.resolve({ contacts: [], tasks: [], deal_signals: [] }));
    await act(() => x.extractFromCall());
    expect(status).not.toBe(NOTHING_TO_EXTRACT);
    expect(calls.find((c) => c.cmd === "extract_entities")?.args).toEqual({
      scratch: "",
      transcript: "",
      notes: "❌ timed out",
    });
  });

  it("adds dated sections at the end, once per press", async () => {
    await withTranscript("the call");
    answers.set("fuse_notes", () => Promise.resolve({ notes: "- decided", truncated: false }));
    await act(() => clean.fuseNotes());
    act(() => clean.addCleanNotesToNote());
    act(() => clean.addCleanNotesToNote());
    expect(doc.filter((b) => b.startsWith("## Meeting notes — "))).toHaveLength(2);
    expect(doc.at(-1)).toBe("- decided");
  });
});

describe("extracting and sending", () => {
  it("asks for something to extract first", async () => {
    await act(() => x.extractFromCall());
    expect(status).toBe(NOTHING_TO_EXTRACT);
    expect(calls).toEqual([]);
  });

  it("records the names on the note open when it began, whatever is open when it lands", async () => {
    await withTranscript("the call");
    let land: (v: unknown) => void = () => {};
    answers.set("extract_entities", () => new Promise((r) => (land = r)));
    const running = act(() => x.extractFromCall());
    noteId = "note-b";
    land({ contacts: [{ name: "Callum", company: "Kestrel" }], tasks: [], deal_signals: [] });
    await running;
    expect(calls.find((c) => c.cmd === "save_note_entities")?.args).toEqual({
      id: "note-a",
      entities: ["Callum", "Kestrel"],
    });
  });

  it("keeps the extraction when the send fails, so it can be sent again", async () => {
    await withTranscript("the call");
    answers.set("extract_entities", () => Promise.resolve({ contacts: [{ name: "C" }], tasks: [], deal_signals: [] }));
    await act(() => x.extractFromCall());
    answers.set("send_to_lf", () => Promise.reject("HTTP 500"));
    await act(() => x.confirmAndCreate());
    expect(x.sendResult).toBe("❌ HTTP 500");
    expect(x.extraction?.contacts).toHaveLength(1);
  });
});
