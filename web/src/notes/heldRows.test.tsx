// @vitest-environment jsdom
// The rail holds its rows still while the pointer is over it: a save that moves a note to the
// top must not move the row the user is about to click. Once the pointer leaves, the rail shows
// the listing's order again.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createAppRoot, installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import type { Editor } from "./editor";
import { arrangeHeld } from "./heldRows";
import { NotebookProvider, useNotebookPage, type NotebookPage } from "./NotebookProvider";
import { NotesRail } from "./NotesRail";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Rows as letters: a capital is a heading, a small letter a note; a note's text after its id.
const idOf = (row: string) => (row[0] === row[0].toUpperCase() ? null : row[0]);
const rows = (text: string) => text.split(" ").filter(Boolean);

describe("rows held in place", () => {
  it.each([
    ["the listing unchanged", "T a b Y c", "T a b Y c", "T a b Y c"],
    ["a saved note moved to the top, its text new", "T a b Y c", "T c2 a b", "T a b Y c2"],
    ["a note gone", "T a b Y c", "T a c", "T a Y c"],
    ["a heading left without notes", "T a Y b", "T a", "T a"],
    ["the last heading left without notes", "T a Y b Z c", "T a c", "T a Z c"],
    ["a new note: the listing's order", "T a b", "T d a b", null],
  ])("%s", (_, held, now, shown) => {
    expect(arrangeHeld(rows(held), rows(now), idOf)).toEqual(shown === null ? null : rows(shown));
  });
});

function stubEditor(): Editor {
  let doc: unknown[] = [{ type: "paragraph", content: [] }];
  return {
    get document() {
      return doc;
    },
    transact: (fn: (tr: { setMeta: () => void }) => unknown) => fn({ setMeta: () => {} }),
    replaceBlocks: (_old: unknown, blocks: unknown[]) => {
      doc = blocks;
    },
    blocksToMarkdownLossy: () => "",
    focus: () => {},
    setTextCursorPosition: () => {},
    insertInlineContent: () => {},
  } as unknown as Editor;
}

describe("the rail under the pointer", () => {
  let bridge: FakeBridge;
  let host: HTMLDivElement;
  let page: NotebookPage;
  let root: ReturnType<typeof createAppRoot>;
  let notes: { id: string; title: string; created: number; updated: number; expires: number }[];
  function Probe() {
    page = useNotebookPage();
    return null;
  }
  const titles = () => [...host.querySelectorAll(".note-list .note-title")].map((e) => e.textContent);
  const list = () => host.querySelector<HTMLElement>(".note-list")!;

  beforeEach(async () => {
    Object.defineProperty(HTMLElement.prototype, "clientHeight", {
      configurable: true,
      get() {
        return (this as HTMLElement).classList.contains("note-list") ? 600 : 0;
      },
    });
    const now = Date.now();
    notes = ["c", "b", "a"].map((id, i) => ({ id, title: id.toUpperCase(), created: 1, updated: now - i, expires: 0 }));
    bridge = installFakeBridge();
    bridge.answer("list_notes", () => notes);
    host = document.body.appendChild(document.createElement("div"));
    root = createAppRoot(host);
    await act(async () =>
      root.render(
        <NotebookProvider editor={stubEditor()}>
          <Probe />
          <NotesRail searchBox={null} searchResults={null} />
        </NotebookProvider>,
      ),
    );
    await act(() => page.notebook.reloadNotes());
  });

  afterEach(async () => {
    await act(async () => root.unmount());
    host.remove();
    delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
  });

  /** A save of note "a": the listing answers it first, with its new title. */
  const saveA = () => {
    notes = [{ ...notes[2], title: "A saved", updated: Date.now() + 10 }, notes[0], notes[1]];
    return act(() => page.notebook.reloadNotes());
  };

  it("keeps every row in place while the pointer is over the list, and re-sorts once it leaves", async () => {
    expect(titles()).toEqual(["C", "B", "A"]);
    await act(async () => list().dispatchEvent(new MouseEvent("mouseenter")));
    await saveA();
    expect(titles()).toEqual(["C", "B", "A saved"]);
    await act(async () => list().dispatchEvent(new MouseEvent("mouseleave")));
    expect(titles()).toEqual(["A saved", "C", "B"]);
  });

  it("re-sorts at once when the pointer is elsewhere, and shows a new note where the listing puts it", async () => {
    await saveA();
    expect(titles()).toEqual(["A saved", "C", "B"]);
    await act(async () => list().dispatchEvent(new MouseEvent("mouseenter")));
    notes = [{ id: "d", title: "D", created: 1, updated: Date.now() + 20, expires: 0 }, ...notes];
    await act(() => page.notebook.reloadNotes());
    expect(titles()).toEqual(["D", "A saved", "C", "B"]);
  });
});
