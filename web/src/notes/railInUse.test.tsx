// @vitest-environment jsdom
// The rail as a person uses it, against a small in-memory store: a note made while a space is
// chosen shows in that space's list, and the notebook's passing words in the status row go once
// they no longer apply.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppState } from "../shell/appState";
import { createAppRoot, installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import type { Editor } from "./editor";
import { NotebookProvider, useNotebookPage, type NotebookPage } from "./NotebookProvider";
import { NotesRail } from "./NotesRail";
import { RESTORED_NOTICE_MS } from "./staleNotices";
import { RESTORED_MESSAGE, TEMP_NOTE_MESSAGE } from "./useNotebook";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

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
    tryParseMarkdownToBlocks: (md: string) => [{ type: "paragraph", content: [{ type: "text", text: md }] }],
    focus: () => {},
    setTextCursorPosition: () => {},
    insertInlineContent: () => {},
  } as unknown as Editor;
}

interface StoredNote {
  id: string;
  title: string;
  updated: number;
  expires: number;
  space: string | null;
}

/** The notes, the trash and the spaces of one notebook, as the native store keeps them. */
class Store {
  notes = new Map<string, StoredNote>();
  trash = new Map<string, StoredNote>();
  spaces = [{ id: "sp-1", name: "Clients" }];
  tick = 100;

  add(id: string, space: string | null = null, expires = 0) {
    this.notes.set(id, { id, title: id, updated: this.tick++, expires, space });
  }

  answer(cmd: string, args: Record<string, unknown>): unknown {
    const id = args.id as string;
    switch (cmd) {
      case "list_notes":
        return [...this.notes.values()]
          .sort((a, b) => b.updated - a.updated)
          .map((n) => ({ ...n, created: 1, entities: [], custom_title: false }));
      case "list_spaces":
        return this.spaces;
      case "load_note":
        return this.notes.has(id) ? "[]" : "";
      case "save_note": {
        const old = this.notes.get(id);
        this.notes.set(id, {
          id,
          title: args.title as string,
          updated: this.tick++,
          expires: old?.expires ?? 0,
          space: old?.space ?? null,
        });
        return null;
      }
      case "create_temp_note": {
        const temp = `temp-${this.tick}`;
        this.add(temp, null, Date.now() + 30 * 60_000);
        return temp;
      }
      case "set_note_space": {
        const note = this.notes.get(id);
        if (!note) throw "No such file or directory";
        note.space = args.space as string | null;
        return null;
      }
      case "delete_note":
        this.trash.set(id, this.notes.get(id)!);
        this.notes.delete(id);
        return null;
      case "restore_note":
        this.notes.set(id, this.trash.get(id)!);
        this.trash.delete(id);
        return null;
      default:
        return null;
    }
  }
}

let bridge: FakeBridge;
let store: Store;
let host: HTMLDivElement;
let root: ReturnType<typeof createAppRoot>;
let page: NotebookPage;
let status: () => string;
let say: (text: string) => void;

function Probe() {
  page = useNotebookPage();
  const app = useAppState();
  status = () => app.statusMessage;
  say = app.setStatusMessage;
  return null;
}

const listed = () => [...host.querySelectorAll(".note-list .note-item")].map((e) => e.getAttribute("data-note-id"));

beforeEach(async () => {
  // No layout here: the rail's list is given a window's height and each row its own.
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get() {
      return (this as HTMLElement).classList.contains("note-list") ? 600 : 0;
    },
  });
  bridge = installFakeBridge();
  store = new Store();
  store.add("plain");
  store.add("client-call", "sp-1");
  bridge.otherwise = (cmd, args) => store.answer(cmd, args);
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
  await act(async () => {
    await page.notebook.loadSpaces();
    await page.notebook.reloadNotes();
    await page.notebook.openNote("plain");
  });
});

afterEach(async () => {
  vi.useRealTimers();
  await act(async () => root.unmount());
  host.remove();
  delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
});

const spaceMoves = () => bridge.calls.filter((c) => c.cmd === "set_note_space").map((c) => c.args);

describe("a note made while a space is chosen", () => {
  const ways: [string, () => Promise<unknown>][] = [
    ["New note", async () => host.querySelector<HTMLButtonElement>(".new-note")!.click()],
    ["a template", () => page.notebook.newNoteFromMarkdown("# Sales call")],
    ["the temporary-note hotkey", () => page.notebook.newTempNote()],
  ];

  it.each(ways)("through %s belongs to that space and shows in its list", async (_way, make) => {
    await act(async () => page.notebook.setCurrentSpace("sp-1"));
    expect(listed()).toEqual(["client-call"]);
    await act(async () => {
      await make();
      // The rail's button hands the routine on; the choice it queued is carried out here.
      await new Promise((done) => setTimeout(done, 50));
    });
    const made = page.notebook.currentNoteIdRef.current!;
    expect(["plain", "client-call"]).not.toContain(made);
    expect(spaceMoves()).toEqual([{ id: made, space: "sp-1" }]);
    expect(store.notes.get(made)?.space).toBe("sp-1");
    expect(listed()).toEqual([made, "client-call"]);
    expect(host.querySelector(".note-item.active")?.getAttribute("data-note-id")).toBe(made);
  });

  it("made in place of the notebook's last note, deleted, belongs to that space too", async () => {
    await act(async () => page.notebook.setCurrentSpace("sp-1"));
    await act(async () => page.notebook.deleteNote("client-call"));
    await act(async () => page.notebook.deleteNote("plain"));
    const made = page.notebook.currentNoteIdRef.current!;
    expect(store.notes.get(made)?.space).toBe("sp-1");
    expect(listed()).toEqual([made]);
  });

  it.each([
    ["“All”", null],
    ["a space this notebook no longer has", "sp-gone"],
  ])("with %s chosen stays outside any space", async (_case, space) => {
    await act(async () => page.notebook.setCurrentSpace(space));
    await act(async () => {
      host.querySelector<HTMLButtonElement>(".new-note")!.click();
      await new Promise((done) => setTimeout(done, 50));
    });
    const made = page.notebook.currentNoteIdRef.current!;
    expect(store.notes.get(made)?.space).toBeNull();
    expect(spaceMoves()).toEqual([]);
  });

  it("that the store could not save is not put in the space (nothing is made by the move)", async () => {
    await act(async () => page.notebook.setCurrentSpace("sp-1"));
    bridge.answer("save_note", () => {
      throw "disk full";
    });
    await act(async () => {
      await page.notebook.newNoteFromMarkdown("# Sales call");
    });
    expect(spaceMoves()).toEqual([]);
    expect(status()).toBe("❌ The note couldn't be saved: disk full");
  });
});

describe("the notebook's passing words go when they no longer apply", () => {
  it("the self-destruct line stays while the temporary note is open and goes with an ordinary one", async () => {
    await act(async () => page.notebook.newTempNote());
    const temp = page.notebook.currentNoteIdRef.current!;
    expect(status()).toBe(TEMP_NOTE_MESSAGE);
    // Its own saves and listings leave the line alone.
    await act(async () => page.notebook.saveCurrentNote(true));
    await act(async () => page.notebook.reloadNotes());
    expect(status()).toBe(TEMP_NOTE_MESSAGE);

    await act(async () => page.notebook.switchToNote("plain"));
    expect(page.notebook.currentNoteIdRef.current).toBe("plain");
    expect(status()).toBe("");
    expect(store.notes.has(temp)).toBe(true);
  });

  it("the self-destruct line goes when the temporary note expires and an ordinary note opens", async () => {
    await act(async () => page.notebook.newTempNote());
    const temp = page.notebook.currentNoteIdRef.current!;
    store.trash.set(temp, store.notes.get(temp)!);
    store.notes.delete(temp);
    await act(async () => page.notebook.reloadNotes());
    expect(page.notebook.currentNoteIdRef.current).not.toBe(temp);
    expect(status()).toBe("");
  });

  it("“Note restored.” goes after a while; a word said after it stays", async () => {
    await act(async () => page.notebook.deleteNote("client-call"));
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await act(async () => page.notebook.undoLastRemoval());
    expect(status()).toBe(RESTORED_MESSAGE);
    expect(listed()).toContain("client-call");
    await act(async () => vi.advanceTimersByTime(RESTORED_NOTICE_MS - 100));
    expect(status()).toBe(RESTORED_MESSAGE);
    await act(async () => vi.advanceTimersByTime(200));
    expect(status()).toBe("");

    await act(async () => page.notebook.deleteNote("plain"));
    await act(async () => page.notebook.undoLastRemoval());
    expect(status()).toBe(RESTORED_MESSAGE);
    await act(async () => say("Copied the note as Markdown — paste it anywhere."));
    await act(async () => vi.advanceTimersByTime(RESTORED_NOTICE_MS * 2));
    expect(status()).toBe("Copied the note as Markdown — paste it anywhere.");
  });
});
