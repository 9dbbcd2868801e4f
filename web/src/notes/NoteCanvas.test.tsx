// @vitest-environment jsdom
// The notebook's readers while its listing changes under them, as after every autosave: the
// editor and the readers that only act on the notebook are not drawn again, and the editor's
// changes still reach the notebook.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppRoot, installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import type { Editor } from "./editor";
import { NoteCanvas } from "./NoteCanvas";
import { NotebookProvider, useNotebookActions, useNotebookPage, type NotebookPage } from "./NotebookProvider";
import type { NotebookPageActions } from "./NotebookProvider";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const view = vi.hoisted(() => ({ draws: 0, onChange: (() => {}) as () => void }));
vi.mock("@blocknote/mantine", () => ({
  BlockNoteView: (props: { onChange: () => void }) => {
    view.draws += 1;
    view.onChange = props.onChange;
    return null;
  },
}));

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
    blocksToMarkdownLossy: () => JSON.stringify(doc),
    focus: () => {},
    setTextCursorPosition: () => {},
    insertInlineContent: () => {},
  } as unknown as Editor;
}

describe("the notebook's readers through a new listing", () => {
  let bridge: FakeBridge;
  let root: ReturnType<typeof createAppRoot>;
  let page: NotebookPage;
  let editor: Editor;
  let notes: { id: string; title: string; created: number; updated: number; expires: number }[];
  const acting: NotebookPageActions[] = [];
  function Probe() {
    page = useNotebookPage();
    return null;
  }
  function ActingProbe() {
    acting.push(useNotebookActions());
    return null;
  }

  beforeEach(async () => {
    notes = [{ id: "n1", title: "Before", created: 1, updated: 1, expires: 0 }];
    bridge = installFakeBridge();
    bridge.answer("list_notes", () => notes);
    bridge.answer("load_note", () => JSON.stringify([{ type: "paragraph", content: [] }]));
    editor = stubEditor();
    root = createAppRoot(document.createElement("div"));
    await act(async () =>
      root.render(
        <NotebookProvider editor={editor}>
          <Probe />
          <ActingProbe />
          <NoteCanvas showCallButton={false} onShowCall={() => {}} />
        </NotebookProvider>,
      ),
    );
    await act(async () => {
      await page.notebook.reloadNotes();
      await page.notebook.openNote("n1");
    });
  });
  afterEach(() => act(() => root.unmount()));

  it("draws neither the editor nor a reader of the actions again, and the editor's changes are saved", async () => {
    const drawn = view.draws;
    const actedDraws = acting.length;
    notes = [{ ...notes[0], title: "After", updated: 2 }];
    await act(() => page.notebook.reloadNotes());
    expect(page.notebook.noteList[0].title).toBe("After");
    expect(view.draws).toBe(drawn);
    expect(acting.length).toBe(actedDraws);

    editor.replaceBlocks(editor.document, [{ type: "paragraph", content: "typed" }]);
    view.onChange();
    await act(async () => {
      await page.notebook.flushPendingSave();
    });
    expect(bridge.calls.filter((c) => c.cmd === "save_note").map((c) => c.args.id)).toEqual(["n1"]);
  });
});
