// @vitest-environment jsdom
// The rail's line about note files the native side could not read, driven by its event.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { NOTES_UNREADABLE_EVENT, UnreadableNotesLine, unreadableNotesText } from "./UnreadableNotes";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Just enough of the native bridge for events: listens are confirmed at once.
class EventIpc {
  handlers = new Map<number, (message: unknown) => void>();
  listens: { event: string; handler: number }[] = [];
  unlistens = 0;
  next = 1;
  invoke(cmd: string, args?: any): Promise<unknown> {
    if (cmd === "plugin:event|listen") this.listens.push({ event: args.event, handler: args.handler });
    if (cmd === "plugin:event|unlisten") this.unlistens++;
    return Promise.resolve(7);
  }
  transformCallback(fn: (message: unknown) => void) {
    const id = this.next++;
    this.handlers.set(id, fn);
    return id;
  }
  unregisterCallback(id: number) {
    this.handlers.delete(id);
  }
  emit(event: string, payload: unknown) {
    for (const l of this.listens) if (l.event === event) this.handlers.get(l.handler)?.({ event, id: 1, payload });
  }
}

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  delete (globalThis as any).__QUILLARY_IPC__;
});

describe("unreadableNotesText", () => {
  it.each([
    [0, null],
    [1, "1 note could not be read"],
    [2, "2 notes could not be read"],
    [-1, null],
    [1.5, null],
  ])("%j gives %j", (count, want) => {
    expect(unreadableNotesText(count)).toBe(want);
  });
});

describe("UnreadableNotesLine", () => {
  it("shows the count the native side sends, and goes when it falls to none", async () => {
    const ipc = new EventIpc();
    (globalThis as any).__QUILLARY_IPC__ = ipc;
    const host = document.createElement("div");
    root = createRoot(host);
    await act(async () => root!.render(<UnreadableNotesLine />));
    expect(host.textContent).toBe("");
    expect(ipc.listens.map((l) => l.event)).toEqual([NOTES_UNREADABLE_EVENT]);

    await act(async () => ipc.emit(NOTES_UNREADABLE_EVENT, { count: 1 }));
    expect(host.textContent).toBe("1 note could not be read");
    await act(async () => ipc.emit(NOTES_UNREADABLE_EVENT, { count: 3 }));
    expect(host.textContent).toBe("3 notes could not be read");
    await act(async () => ipc.emit(NOTES_UNREADABLE_EVENT, { count: 0 }));
    expect(host.textContent).toBe("");
    await act(async () => ipc.emit(NOTES_UNREADABLE_EVENT, { nonsense: true }));
    expect(host.textContent).toBe("");

    await act(async () => root!.unmount());
    root = null;
    expect(ipc.unlistens).toBe(1);
  });
});
