// @vitest-environment jsdom
// "Copy a heads-up" says whether the sentence reached the clipboard, in a line of its own that
// leaves the consent row as it was.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ConsentBar, HEADS_UP_BLOCKED, HEADS_UP_COPIED } from "./ConsentBar";
import { headsUpText, jurisdictionByCode } from "./consentRules";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLElement;
let root: ReturnType<typeof createRoot>;
let written: string[];

function setClipboard(works: boolean) {
  Object.defineProperty(navigator, "clipboard", {
    configurable: true,
    value: {
      writeText: (text: string) => {
        if (!works) return Promise.reject(new Error("denied"));
        written.push(text);
        return Promise.resolve();
      },
    },
  });
}

beforeEach(async () => {
  vi.useFakeTimers();
  written = [];
  host = document.createElement("div");
  root = createRoot(host);
  await act(async () =>
    root.render(
      <ConsentBar
        jurisdiction={jurisdictionByCode("WA")}
        onChooseJurisdiction={() => {}}
        consentConfirmed={false}
        onConfirm={() => {}}
      />,
    ),
  );
});

afterEach(async () => {
  await act(async () => root.unmount());
  vi.useRealTimers();
});

const copyButton = () => [...host.querySelectorAll("button")].find((b) => b.textContent === "Copy a heads-up")!;
const note = () => host.querySelector(".consent-copied")?.textContent ?? null;

describe("Copy a heads-up", () => {
  it.each([
    [true, HEADS_UP_COPIED],
    [false, HEADS_UP_BLOCKED],
  ])("clipboard working %s: says %j for a few seconds", async (works, said) => {
    setClipboard(works);
    const rowChildren = host.querySelector(".consent")!.children.length;
    await act(async () => copyButton().click());
    expect(note()).toBe(said);
    expect(written).toEqual(works ? [headsUpText] : []);
    expect(host.querySelector(".consent")!.children.length).toBe(rowChildren);
    await act(() => vi.advanceTimersByTimeAsync(3100));
    expect(note()).toBeNull();
  });
});
