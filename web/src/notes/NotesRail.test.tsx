// @vitest-environment jsdom
// The rail's note list at the size of a large notebook: only what is on screen is in the page,
// in the list's grouping and order, and the rows still open, rename and offer their menu.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createAppRoot, installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import type { Editor } from "./editor";
import { NotebookOverlays } from "./NotebookOverlays";
import { NotebookProvider, useNotebookPage, type NotebookPage } from "./NotebookProvider";
import { NotesRail } from "./NotesRail";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const DAY = 86_400_000;
const VIEW_HEIGHT = 600;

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

let bridge: FakeBridge;
let host: HTMLDivElement;
let page: NotebookPage;
let root: ReturnType<typeof createAppRoot>;

function Probe() {
  page = useNotebookPage();
  return null;
}

/** `count` notes, the newest first: a tenth today, a tenth yesterday, the rest weeks ago. */
function notebook(count: number) {
  const now = Date.now();
  return Array.from({ length: count }, (_, i) => {
    const updated = i < count / 10 ? now - i : i < count / 5 ? now - DAY - 1000 * i : now - 30 * DAY - i;
    return { id: `n${i}`, title: `Note ${i}`, created: 1, updated, expires: 0 };
  });
}

const noteRows = () => [...host.querySelectorAll(".note-list .note-item")];
const rowTexts = () =>
  [...host.querySelectorAll(".note-list .group-head, .note-list .note-title")].map((e) => e.textContent);

beforeEach(async () => {
  // The page has no layout here: the rail's scrolling area is given the height of a window's.
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get() {
      return (this as HTMLElement).classList.contains("note-list") ? VIEW_HEIGHT : 0;
    },
  });
  // Each drawn row is measured: a heading 30 px high, a note 46 px.
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", {
    configurable: true,
    get() {
      const el = this as HTMLElement;
      if (!el.hasAttribute("data-index")) return 0;
      return el.querySelector(".group-head") ? 30 : 46;
    },
  });
  bridge = installFakeBridge();
  const notes = notebook(5000);
  bridge.answer("list_notes", () => notes);
  host = document.body.appendChild(document.createElement("div"));
  root = createAppRoot(host);
  await act(async () => drawPage(true));
  await act(() => page.notebook.reloadNotes());
});

afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
  delete (HTMLElement.prototype as { offsetHeight?: number }).offsetHeight;
});

function drawPage(withRail: boolean) {
  root.render(
    <NotebookProvider editor={stubEditor()}>
      <Probe />
      {withRail && <NotesRail searchBox={null} searchResults={null} />}
      <NotebookOverlays />
    </NotebookProvider>,
  );
}

describe("the note list of a large notebook", () => {
  it("drawn again after it was gone (as while the assistant shows), holds its rows at once", async () => {
    await act(async () => drawPage(false));
    expect(noteRows()).toHaveLength(0);
    await act(async () => drawPage(true));
    expect(noteRows().length).toBeGreaterThan(5);
    expect(rowTexts().slice(0, 2)).toEqual(["Today", "Note 0"]);
  });

  it("holds a screenful of rows, starting with the newest under their heading", () => {
    expect(noteRows().length).toBeGreaterThan(5);
    expect(noteRows().length).toBeLessThanOrEqual(60);
    expect(rowTexts().slice(0, 3)).toEqual(["Today", "Note 0", "Note 1"]);
  });

  it("scrolled to the end, shows the oldest notes under “Earlier”, still a screenful", async () => {
    const list = host.querySelector<HTMLElement>(".note-list")!;
    await act(async () => {
      list.scrollTop = 5000 * 60;
      list.dispatchEvent(new Event("scroll"));
    });
    expect(rowTexts().at(-1)).toBe("Note 4999");
    expect(rowTexts()).not.toContain("Today");
    expect(noteRows().length).toBeLessThanOrEqual(60);
  });

  it("a row opens its note, and its menu renames it", async () => {
    bridge.answer("load_note", () => "[]");
    const row = host.querySelector<HTMLElement>('[data-note-id="n1"]')!;
    await act(async () => row.click());
    expect(page.notebook.currentNoteIdRef.current).toBe("n1");
    expect(host.querySelector(".note-item.active")?.getAttribute("data-note-id")).toBe("n1");

    await act(async () => {
      row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 10, clientY: 10 }));
    });
    const rename = [...host.querySelectorAll<HTMLButtonElement>(".note-ctx-menu button")].find(
      (b) => b.textContent === "Rename",
    )!;
    await act(async () => rename.click());
    const box = host.querySelector<HTMLInputElement>('[data-note-id="n1"] .note-rename')!;
    expect(box.value).toBe("Note 1");
    await act(async () => {
      box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    });
    expect(bridge.calls.filter((c) => c.cmd === "rename_note")).toEqual([
      { cmd: "rename_note", args: { id: "n1", title: "Note 1" } },
    ]);
  });
});
