// @vitest-environment jsdom
// Escape in the search box: it empties the box and the results and reaches nothing else, unless
// a dialog or a menu is open, whose Escape comes first.
import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Editor } from "../notes/editor";
import { NotebookProvider } from "../notes/NotebookProvider";
import { RailScroll } from "../notes/VirtualRows";
import { Overlay } from "../shell/Overlay";
import { createAppRoot, installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { SearchBox } from "./SearchBox";
import { SearchResults } from "./SearchResults";
import { SEARCH_DEBOUNCE_MS, useSearch } from "./useSearch";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const editor = {
  document: [{ type: "paragraph", content: [] }],
  blocksToMarkdownLossy: () => "",
} as unknown as Editor;

/** The rail's search as the page puts it together, with a dialog that may be open over it. */
function SearchedRail(props: { dialog: boolean }) {
  const search = useSearch();
  const [dialog, setDialog] = useState(props.dialog);
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  return (
    <>
      <SearchBox
        query={search.searchQuery}
        asking={search.asking}
        signedIn
        onQuery={search.setSearchQuery}
        onEnter={() => {}}
        onAsk={() => {}}
      />
      {search.searchQuery.trim() !== "" && (
        <div className="results" ref={setScroller}>
          <RailScroll.Provider value={() => scroller}>
            <SearchResults search={search} />
          </RailScroll.Provider>
        </div>
      )}
      {dialog && (
        <Overlay onClose={() => setDialog(false)}>
          <div className="dialog" />
        </Overlay>
      )}
    </>
  );
}

let bridge: FakeBridge;
let host: HTMLDivElement;
let root: ReturnType<typeof createAppRoot>;
/** Escape presses that reached the window past the box. */
let heard: number;
const hear = (e: KeyboardEvent) => {
  if (e.key === "Escape") heard += 1;
};

const box = () => host.querySelector<HTMLInputElement>(".notes-search")!;

async function open(dialog: boolean) {
  await act(async () =>
    root.render(
      <NotebookProvider editor={editor}>
        <SearchedRail dialog={dialog} />
      </NotebookProvider>,
    ),
  );
}

async function typeQuery(text: string) {
  await act(async () => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    set.call(box(), text);
    box().dispatchEvent(new Event("input", { bubbles: true }));
  });
  await act(() => new Promise((done) => setTimeout(done, SEARCH_DEBOUNCE_MS + 50)));
}

async function pressEscape() {
  await act(async () => {
    box().focus();
    box().dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
  });
}

beforeEach(() => {
  // No layout here: the results' scrolling area is given a window's height.
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get() {
      return (this as HTMLElement).classList.contains("results") ? 600 : 0;
    },
  });
  bridge = installFakeBridge();
  bridge.answer("search_notes", () => [{ id: "n1", title: "Cafe fit-out", snippet: "the cafe" }]);
  host = document.body.appendChild(document.createElement("div"));
  root = createAppRoot(host);
  heard = 0;
  window.addEventListener("keydown", hear);
});

afterEach(async () => {
  window.removeEventListener("keydown", hear);
  await act(async () => root.unmount());
  host.remove();
  delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
});

describe("Escape in the search box", () => {
  it("empties the box and the results, and nothing past the box hears it", async () => {
    await open(false);
    await typeQuery("cafe");
    expect(host.querySelector(".results")?.textContent).toContain("Cafe fit-out");
    await pressEscape();
    expect(box().value).toBe("");
    expect(host.querySelector(".results")).toBeNull();
    expect(heard).toBe(0);
    // The next query starts afresh.
    await typeQuery("ca");
    expect(host.querySelector(".results")?.textContent).toContain("1 match");
  });

  it("with a dialog open, closes the dialog and keeps the query", async () => {
    await open(true);
    await typeQuery("cafe");
    await pressEscape();
    expect(host.querySelector(".dialog")).toBeNull();
    expect(box().value).toBe("cafe");
    expect(host.querySelector(".results")).not.toBeNull();
    // With the dialog gone, the next Escape is the box's.
    await pressEscape();
    expect(box().value).toBe("");
  });

  it("in an empty box passes the key on", async () => {
    await open(false);
    await pressEscape();
    expect(heard).toBe(1);
  });
});

describe("answers that come out of order", () => {
  /** Each query's answer waits until the test gives it. */
  function heldAnswers() {
    const give = new Map<string, (hits: unknown) => void>();
    bridge.answer("search_notes", (args) => new Promise((resolve) => give.set(String(args.query), resolve)));
    return give;
  }
  const hit = (id: string, title: string) => ({ id, title, snippet: title.toLowerCase() });
  const shown = () => ({
    query: host.querySelector(".search-results")?.getAttribute("data-query"),
    titles: [...host.querySelectorAll(".search-hit .note-title")].map((e) => e.textContent),
  });

  it.each([
    ["after the newer one", ["budget", "bud"]],
    ["before the newer one", ["bud", "budget"]],
  ])("an older query's answer arriving %s never replaces the newer query's hits", async (_case, order) => {
    const give = heldAnswers();
    await open(false);
    await typeQuery("bud");
    await typeQuery("budget");
    expect([...give.keys()]).toEqual(["bud", "budget"]);
    const answers: Record<string, unknown> = {
      bud: [hit("n1", "Buddy list"), hit("n2", "Budget")],
      budget: [hit("n2", "Budget")],
    };
    for (const query of order) await act(async () => give.get(query)!(answers[query]));
    expect(shown()).toEqual({ query: "budget", titles: ["Budget"] });
  });
});
