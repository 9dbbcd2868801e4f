// @vitest-environment jsdom
// The status line's word that a damaged stored note was kept aside, driven by its event.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { AppStateProvider, useAppState } from "../shell/appState";
import { keptAsideText, NOTE_KEPT_ASIDE_EVENT, useKeptAsideNotice } from "./keptAside";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Just enough of the native bridge for events: listens are confirmed at once.
class EventIpc {
  handlers = new Map<number, (message: unknown) => void>();
  listens: { event: string; handler: number }[] = [];
  next = 1;
  invoke(cmd: string, args?: any): Promise<unknown> {
    if (cmd === "plugin:event|listen") {
      this.listens.push({ event: args.event, handler: args.handler });
    }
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
    for (const l of this.listens) {
      if (l.event === event) this.handlers.get(l.handler)?.({ event, id: 1, payload });
    }
  }
}

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  delete (globalThis as any).__QUILLARY_IPC__;
});

const TOLD =
  "⚠️ The stored copy of this note could not be read. " + "It was kept aside as n.json.bad-5, and your edit is saved.";

describe("keptAsideText", () => {
  it.each([
    [{ id: "n", keptAs: "n.json.bad-5" }, TOLD],
    [{ id: "n" }, null],
    [{ keptAs: "" }, null],
    [null, null],
  ])("%j gives %j", (payload, want) => {
    expect(keptAsideText(payload)).toBe(want);
  });
});

function Status() {
  useKeptAsideNotice();
  return <span>{useAppState().statusMessage}</span>;
}

describe("useKeptAsideNotice", () => {
  it("puts the event's text in the status line", async () => {
    const ipc = new EventIpc();
    (globalThis as any).__QUILLARY_IPC__ = ipc;
    const host = document.createElement("div");
    root = createRoot(host);
    await act(async () =>
      root!.render(
        <AppStateProvider>
          <Status />
        </AppStateProvider>,
      ),
    );
    expect(host.textContent).toBe("");
    await act(async () => ipc.emit(NOTE_KEPT_ASIDE_EVENT, { id: "n", keptAs: "n.json.bad-5" }));
    expect(host.textContent).toBe(TOLD);
  });
});
