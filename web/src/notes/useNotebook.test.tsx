// @vitest-environment jsdom
// The notebook routines against an in-memory store and a stand-in editor: the rules that keep
// notes from being lost, overwritten or recreated.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppState } from "../shell/appState";
import { createAppRoot, installFakeBridge } from "../testing/fakeBridge";
import { useNotebook, type Editor, type Notebook } from "./useNotebook";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Block = { type: string; content?: { type: string; text: string }[] };
const para = (text: string): Block => ({ type: "paragraph", content: [{ type: "text", text }] });
const textOf = (blocks: Block[]) => blocks.map((b) => b.content?.[0]?.text ?? "").join("\n");

interface Stored {
  id: string;
  title: string;
  blocks: string;
  expires: number;
  updated: number;
}

class Store {
  notes = new Map<string, Stored>();
  trash = new Map<string, Stored>();
  calls: { cmd: string; args: Record<string, unknown> }[] = [];
  failing = new Map<string, string>();
  loadAnswer = new Map<string, () => unknown>();
  tick = 1;

  add(id: string, blocks: string, expires = 0) {
    this.notes.set(id, { id, title: id, blocks, expires, updated: this.tick++ });
  }
  saves(id: string) {
    return this.calls.filter((c) => c.cmd === "save_note" && c.args.id === id);
  }
  invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ cmd, args });
    const failure = this.failing.get(cmd);
    if (failure) return Promise.reject(failure);
    const id = args.id as string;
    switch (cmd) {
      case "list_notes":
        return Promise.resolve(
          [...this.notes.values()]
            .sort((a, b) => b.updated - a.updated)
            .map((n) => ({ id: n.id, title: n.title, created: 1, updated: n.updated, expires: n.expires })),
        );
      case "load_note": {
        const special = this.loadAnswer.get(id);
        if (special) return Promise.resolve().then(special);
        return Promise.resolve(this.notes.get(id)?.blocks ?? "");
      }
      case "save_note": {
        const old = this.notes.get(id);
        this.notes.set(id, {
          id,
          title: args.title as string,
          blocks: args.blocks as string,
          expires: old?.expires ?? 0,
          updated: this.tick++,
        });
        return Promise.resolve(null);
      }
      case "delete_note":
        this.trash.set(id, this.notes.get(id)!);
        this.notes.delete(id);
        return Promise.resolve(null);
      case "restore_note": {
        const note = this.trash.get(id);
        if (!note) return Promise.reject("not in the trash");
        this.notes.set(id, note);
        this.trash.delete(id);
        return Promise.resolve(null);
      }
      default:
        return Promise.resolve(null);
    }
  }
}

function fakeEditor(onChange: () => void) {
  let doc: Block[] = [para("")];
  const editor = {
    get document() {
      return doc;
    },
    transact: (fn: (tr: { setMeta: () => void }) => unknown) => fn({ setMeta: () => {} }),
    replaceBlocks: (_old: unknown, blocks: Block[]) => {
      if (blocks.some((b) => b.type === "bogus")) throw new Error("unknown block type");
      // As the real editor does, a text block read back always has its content list.
      doc = blocks.map((b) => ({ content: [], ...b }));
      onChange();
    },
    blocksToMarkdownLossy: (blocks: Block[] = doc) => textOf(blocks),
    tryParseMarkdownToBlocks: (md: string) => md.split("\n").map(para),
    focus: () => {
      focusLog.push(`focus after ${cursorAt ?? "nothing"}`);
    },
    setTextCursorPosition: (block: Block, where: string) => {
      cursorAt = `${where} of "${block.content?.[0]?.text ?? ""}"`;
    },
    // Typing at the cursor, which the tests only ever place at the end of the last block.
    insertInlineContent: (text: string) => {
      const last = doc[doc.length - 1];
      doc = [...doc.slice(0, -1), para((last.content?.[0]?.text ?? "") + text)];
      onChange();
    },
  };
  let cursorAt: string | null = null;
  const focusLog: string[] = [];
  return {
    focusLog,
    editor: editor as unknown as Editor,
    userTypes(text: string) {
      doc = [para(text)];
      onChange();
    },
    text: () => textOf(doc),
  };
}

let store: Store;
let nb: Notebook;
let status: string;
let user: ReturnType<typeof fakeEditor>;
let root: ReturnType<typeof createRoot>;

function Probe({ editor }: { editor: Editor }) {
  status = useAppState().statusMessage;
  nb = useNotebook(editor);
  return null;
}

const settle = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

beforeEach(async () => {
  vi.useFakeTimers();
  store = new Store();
  installFakeBridge().otherwise = (cmd, args) => store.invoke(cmd, args);
  user = fakeEditor(() => nb.onEditorChange());
  root = createAppRoot(document.createElement("div"));
  await act(async () => root.render(<Probe editor={user.editor} />));
});

afterEach(async () => {
  await act(async () => root.unmount());
  vi.useRealTimers();
});

describe("a note the editor cannot take is not saved over", () => {
  it.each([
    ["a failed load", () => Promise.reject("disk error")],
    ["no stored note", () => ""],
    ["a document that is not a list", () => '{"blocks":1}'],
    ["text that is not JSON", () => "[{"],
    ["blocks the editor does not know", () => '[{"type":"bogus"}]'],
  ])("%s arms no save until a real edit", async (_case, answer) => {
    store.add("a", "[]");
    store.loadAnswer.set("a", answer);
    await act(() => nb.openNote("a"));
    await settle(2000);
    expect(store.saves("a")).toEqual([]);
    expect(user.text()).toBe("");

    user.userTypes("typed on purpose");
    await settle(700);
    expect(store.saves("a").length).toBe(1);
  });
});

describe("a note that did not change is not saved", () => {
  it("opening notes, looking at them and leaving them sends no save and keeps a temporary note's timer", async () => {
    const expires = Date.now() + 30 * 60_000;
    store.add("tmp-1", JSON.stringify([para("scratch")]), expires);
    store.add("a", JSON.stringify([para("alpha")]));
    await act(() => nb.reloadNotes());
    await act(() => nb.switchToNote("tmp-1"));
    await settle(2000);
    await act(() => nb.switchToNote("a"));
    await settle(2000);
    await act(() => nb.switchToNote("tmp-1"));
    await act(() => nb.newNote());
    await settle(2000);
    expect(store.saves("tmp-1")).toEqual([]);
    expect(store.saves("a")).toEqual([]);
    expect(store.notes.get("tmp-1")!.expires).toBe(expires);
  });

  it("the open note's markdown is the note's own at once, without the save that used to refresh it", async () => {
    store.add("a", JSON.stringify([para("alpha")]));
    store.add("b", JSON.stringify([para("bravo")]));
    await act(() => nb.openNote("a"));
    expect(nb.noteMarkdown).toBe("alpha");
    await act(() => nb.switchToNote("b"));
    expect(nb.noteMarkdown).toBe("bravo");
  });

  it("an edit is saved once, and an edit undone before the save is not saved", async () => {
    store.add("a", JSON.stringify([para("alpha")]));
    await act(() => nb.openNote("a"));
    user.userTypes("alpha!");
    await settle(700);
    expect(store.saves("a").length).toBe(1);
    // Typed and taken back: the document is the one just stored.
    user.userTypes("alpha!?");
    user.userTypes("alpha!");
    await settle(700);
    await act(() => nb.switchToNote(nb.currentNoteIdRef.current!));
    expect(store.saves("a").length).toBe(1);
  });

  it("a save that failed is sent again though the text is the same", async () => {
    store.add("a", JSON.stringify([para("alpha")]));
    await act(() => nb.openNote("a"));
    store.failing.set("save_note", "disk full");
    user.userTypes("alpha!");
    await settle(700);
    store.failing.delete("save_note");
    user.userTypes("alpha!");
    await settle(700);
    expect(store.saves("a").length).toBe(2);
    expect(JSON.parse(store.notes.get("a")!.blocks)).toEqual([para("alpha!")]);
  });

  it("“Use first line as name” on the open note saves it even unchanged, for its title", async () => {
    store.add("a", JSON.stringify([para("first line")]));
    await act(() => nb.openNote("a"));
    await act(() => nb.useFirstLineAsName("a"));
    expect(store.saves("a").map((c) => c.args.title)).toEqual(["first line"]);
  });
});

describe("typing while another note is being opened", () => {
  /** A key press arriving now; `at`: when it was pressed, when not now. */
  const press = (key: string, target: EventTarget = document.body, at?: number) => {
    const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
    if (at !== undefined) Object.defineProperty(event, "timeStamp", { value: at });
    return target.dispatchEvent(event);
  };

  it("goes into the note chosen, not the note left, and keys of a text box stay the box's", async () => {
    store.add("a", JSON.stringify([para("alpha")]));
    store.add("b", JSON.stringify([para("bravo")]));
    await act(() => nb.openNote("a"));
    let answer!: () => void;
    store.loadAnswer.set(
      "b",
      () => new Promise<string>((done) => (answer = () => done(JSON.stringify([para("bravo")])))),
    );
    let switched!: Promise<void>;
    await act(async () => {
      switched = nb.switchToNote("b");
    });
    const box = document.body.appendChild(document.createElement("input"));
    expect([..." w2x"].map((k) => press(k))).toEqual([false, false, false, false]);
    expect(press("Backspace")).toBe(false);
    expect(press("q", box)).toBe(true);
    expect(press("Enter")).toBe(true);
    await act(async () => {
      answer();
      await switched;
    });
    box.remove();
    expect(user.text()).toBe("bravo w2");
    expect(nb.currentNoteIdRef.current).toBe("b");
    expect(store.saves("a")).toEqual([]);
    // Once the note is open, keys are the editor's again.
    expect(press("z")).toBe(true);
    await settle(700);
    expect(JSON.parse(store.notes.get("b")!.blocks)).toEqual([para("bravo w2")]);
  });

  it("keys pressed before the click but arriving after it are left to the note on screen, the note they were typed in", async () => {
    store.add("a", JSON.stringify([para("alpha")]));
    store.add("b", JSON.stringify([para("bravo")]));
    await act(() => nb.openNote("a"));
    let answer!: () => void;
    store.loadAnswer.set(
      "b",
      () => new Promise<string>((done) => (answer = () => done(JSON.stringify([para("bravo")])))),
    );
    let switched!: Promise<void>;
    await act(async () => {
      switched = nb.switchToNote("b", 1000);
    });
    // Pressed at 990 and 995, the click at 1000, a key for the note chosen, and one more of
    // the note left that arrives after it.
    const taken = [
      press(" ", document.body, 990),
      press("w", document.body, 995),
      press("7", document.body, 1010),
      press("2", document.body, 999),
    ];
    expect(taken).toEqual([true, true, false, true]);
    await act(async () => {
      answer();
      await switched;
    });
    expect(user.text()).toBe("bravo7");
  });

  it("a click on the note left, while the other is still being opened, goes back to it with its own keys", async () => {
    store.add("a", JSON.stringify([para("alpha")]));
    store.add("b", JSON.stringify([para("bravo")]));
    await act(() => nb.openNote("a"));
    let answer!: () => void;
    store.loadAnswer.set(
      "b",
      () => new Promise<string>((done) => (answer = () => done(JSON.stringify([para("bravo")])))),
    );
    let both!: Promise<unknown>;
    await act(async () => {
      const toB = nb.switchToNote("b");
      [..." x"].forEach((k) => press(k));
      const backToA = nb.switchToNote("a");
      [..." y"].forEach((k) => press(k));
      both = Promise.all([toB, backToA]);
    });
    await act(async () => {
      answer();
      await both;
    });
    expect(nb.currentNoteIdRef.current).toBe("a");
    expect(user.text()).toBe("alpha y");
    expect(JSON.parse(store.notes.get("b")!.blocks)).toEqual([para("bravo x")]);
  });
});

describe("the keyboard after choosing a note", () => {
  it("goes into the editor, at the end of the text, after New note and after opening a note", async () => {
    store.add("a", JSON.stringify([para("alpha")]));
    store.add("b", JSON.stringify([para("first"), para("last line")]));
    await act(() => nb.openNote("a"));
    user.focusLog.length = 0;
    await act(() => nb.newNote());
    expect(user.focusLog).toEqual([`focus after end of ""`]);
    await act(() => nb.switchToNote("b"));
    expect(user.focusLog.at(-1)).toBe(`focus after end of "last line"`);
    // A click on the note already open still puts the keyboard there.
    await act(() => nb.switchToNote("b"));
    expect(user.focusLog).toHaveLength(3);
  });
});

describe("the pending autosave", () => {
  it("switching within 600 ms saves the last edit under the note it was made in", async () => {
    store.add("a", JSON.stringify([para("alpha")]));
    store.add("b", JSON.stringify([para("bravo")]));
    await act(() => nb.openNote("a"));
    await settle(700);
    user.userTypes("alpha!");
    await act(() => nb.switchToNote("b"));
    const saved = store.saves("a").at(-1)!;
    expect(JSON.parse(saved.args.blocks as string)).toEqual([para("alpha!")]);
    expect(saved.args.title).toBe("alpha!");
    expect(nb.currentNoteIdRef.current).toBe("b");
    expect(user.text()).toBe("bravo");
  });

  it("deleting the open note drops its pending save, so it is never recreated", async () => {
    store.add("a", JSON.stringify([para("alpha")]));
    store.add("b", JSON.stringify([para("bravo")]));
    await act(() => nb.reloadNotes());
    await act(() => nb.openNote("a"));
    await settle(700);
    const before = store.saves("a").length;
    user.userTypes("alpha, edited");
    await act(() => nb.deleteNote("a"));
    await settle(2000);
    expect(store.saves("a").length).toBe(before);
    expect(store.notes.has("a")).toBe(false);
    expect(nb.currentNoteIdRef.current).toBe("b");
    expect(nb.undoToast).toEqual({ id: "a", title: "a", boom: false });
  });

  it("goes out at once when the page is hidden", async () => {
    store.add("a", JSON.stringify([para("alpha")]));
    await act(() => nb.openNote("a"));
    await settle(700);
    user.userTypes("last words");
    Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
    const saved = store.saves("a").at(-1)!;
    expect(JSON.parse(saved.args.blocks as string)).toEqual([para("last words")]);
    Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
  });
});

describe("listing and removal", () => {
  it("a failed listing keeps the list instead of emptying the notebook", async () => {
    store.add("a", "[]");
    store.add("b", "[]");
    await act(() => nb.reloadNotes());
    await act(() => nb.openNote("a"));
    store.failing.set("list_notes", "Command list_notes not found");
    await act(() => nb.reloadNotes());
    expect(nb.noteList.map((n) => n.id)).toEqual(["b", "a"]);
    expect(nb.currentNoteIdRef.current).toBe("a");
    expect(nb.undoToast).toBeNull();
  });

  it("a temporary note gone from a listing is announced, and left when it was open", async () => {
    store.add("keep", "[]");
    store.add("tmp-1", JSON.stringify([para("scratch")]), Date.now() + 1000);
    await act(() => nb.reloadNotes());
    await act(() => nb.openNote("tmp-1"));
    store.trash.set("tmp-1", store.notes.get("tmp-1")!);
    store.notes.delete("tmp-1");
    await act(() => nb.reloadNotes());
    expect(nb.undoToast).toEqual({ id: "tmp-1", title: "tmp-1", boom: true });
    expect(nb.currentNoteIdRef.current).toBe("keep");
    await settle(2000);
    expect(store.notes.has("tmp-1")).toBe(false);
  });

  it.each([
    ["a restore that works", false, "Note restored."],
    ["a restore that fails", true, "❌ not in the trash"],
  ])("%s says so", async (_case, lose, want) => {
    store.add("a", "[]");
    store.add("b", "[]");
    await act(() => nb.reloadNotes());
    await act(() => nb.deleteNote("a"));
    if (lose) store.trash.clear();
    await act(() => nb.undoLastRemoval());
    expect(status).toBe(want);
    expect(store.notes.has("a")).toBe(!lose);
  });

  it("a save that fails is reported, and the notice goes when a save works", async () => {
    store.add("a", "[]");
    await act(() => nb.openNote("a"));
    store.failing.set("save_note", "disk full");
    user.userTypes("important");
    await settle(700);
    expect(status).toBe("❌ The note couldn't be saved: disk full");
    store.failing.delete("save_note");
    user.userTypes("important!");
    await settle(700);
    expect(status).toBe("");
  });
});

describe("saves and listings of a large notebook", () => {
  /** Holds every listing until `release()`; listings still come from the store. */
  const holdListings = () => {
    const held: (() => void)[] = [];
    const bridge = installFakeBridge();
    bridge.otherwise = (cmd, args) => {
      if (cmd !== "list_notes") return store.invoke(cmd, args);
      return new Promise((resolve) => held.push(() => resolve(store.invoke(cmd, args))));
    };
    return {
      listings: () => store.calls.filter((c) => c.cmd === "list_notes").length + held.length,
      release: () => held.splice(0).forEach((go) => go()),
    };
  };

  it("an autosave waits for the listing under way, stays pending for a close, and is listed after", async () => {
    store.add("a", JSON.stringify([para("alpha")]));
    await act(() => nb.openNote("a"));
    const listing = holdListings();
    void nb.reloadNotes();
    user.userTypes("alpha, typed on");
    await settle(2000);
    expect(store.saves("a")).toHaveLength(0);
    listing.release();
    await settle(700);
    expect(JSON.parse(store.saves("a").at(-1)!.args.blocks as string)).toEqual([para("alpha, typed on")]);
    // The save's own listing follows it.
    await settle(0);
    listing.release();
    await settle(0);
    expect(nb.noteList.find((n) => n.id === "a")?.title).toBe("alpha, typed on");

    void nb.reloadNotes();
    user.userTypes("last words");
    await settle(2000);
    window.dispatchEvent(new Event("pagehide"));
    expect(JSON.parse(store.saves("a").at(-1)!.args.blocks as string)).toEqual([para("last words")]);
    listing.release();
    await settle(0);
  });

  it("listings asked for one after the other are sent one at a time, each after the one before answered", async () => {
    store.add("a", "[]");
    const listing = holdListings();
    const first = nb.reloadNotes();
    const second = nb.reloadNotes();
    await settle(0);
    expect(listing.listings()).toBe(1);
    store.add("b", "[]");
    listing.release();
    await settle(0);
    expect(listing.listings()).toBe(2);
    listing.release();
    await act(async () => {
      await first;
      await second;
    });
    expect(nb.noteList.map((n) => n.id)).toEqual(["b", "a"]);
  });
});
