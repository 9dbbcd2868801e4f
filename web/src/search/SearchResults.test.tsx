// @vitest-environment jsdom
// A large answer's list: drawn first with a screenful of rows, then grown a frame at a time until
// every hit has its row, so the last hit can be scrolled to.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, it } from "vitest";
import { FIRST_ROWS, SearchResults } from "./SearchResults";
import { heldHits } from "./shownHits";
import type { Search } from "./useSearch";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const host = document.createElement("div");
afterEach(() => (host.innerHTML = ""));

it("a large answer's list starts with a screenful of rows and grows to every hit", async () => {
  const count = 50_000;
  const hits = heldHits(Array.from({ length: count }, (_, i) => ({ id: `n${i}`, title: `Note ${i}`, snippet: "…" })));
  const search = { answer: "", hits, matches: count, shownQuery: "the", openHit: () => {} } as unknown as Search;
  const root = createRoot(host);
  const height = () => Number.parseFloat((host.querySelector(".virtual-rows") as HTMLElement).style.height);
  await act(async () => root.render(<SearchResults search={search} />));
  // The count's row (30) and the first hits' rows (52 each).
  expect(height()).toBeLessThanOrEqual(30 + 52 * FIRST_ROWS * 8);
  for (let frame = 0; frame < 10 && height() < 30 + 52 * count; frame++) {
    await act(() => new Promise((next) => setTimeout(next, 40)));
  }
  expect(height()).toBe(30 + 52 * count);
  act(() => root.unmount());
});
