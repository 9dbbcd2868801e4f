// @vitest-environment jsdom
// The status line's word that a damaged stored note was kept aside, driven by its event.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { useAppState } from "../shell/appState";
import { inApp, installFakeBridge, removeFakeBridge } from "../testing/fakeBridge";
import { keptAsideText, NOTE_KEPT_ASIDE_EVENT, useKeptAsideNotice } from "./keptAside";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  removeFakeBridge();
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
    const bridge = installFakeBridge();
    const host = document.createElement("div");
    root = createRoot(host);
    await act(async () => root!.render(inApp(<Status />)));
    expect(host.textContent).toBe("");
    await act(async () => bridge.emit(NOTE_KEPT_ASIDE_EVENT, { id: "n", keptAs: "n.json.bad-5" }));
    expect(host.textContent).toBe(TOLD);
  });
});
