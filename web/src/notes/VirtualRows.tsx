// A long list in the rail drawn as far as it is on screen: only the rows in view (and a few
// either side) are in the page, each placed where it would be in the whole list, so a notebook of
// fifty thousand notes costs the page what a screenful costs. Rows may differ in height; each is
// measured once drawn.
import { useVirtualizer } from "@tanstack/react-virtual";
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";

/** The rail's scrolling area, which every list drawn in it scrolls with. */
export const RailScroll = createContext<() => HTMLElement | null>(() => null);

/** Rows drawn beyond each edge of the view, so a scroll shows no gap before they are drawn. */
const OVERSCAN = 8;

export function VirtualRows<T>(props: {
  /** A new array only when the rows changed. */
  items: readonly T[];
  /** The row's key and its height before it is drawn depend on the row alone. */
  keyOf: (item: T) => string;
  estimate: (item: T) => number;
  render: (item: T) => ReactNode;
}) {
  const scrollElement = useContext(RailScroll);
  const { items, keyOf, estimate } = props;
  // The list's measurements are worked out again whenever these change, which makes an object for
  // every row: so with the rows' keys and heights only, not with every draw of the page nor with
  // every new list of items. A save's listing mostly changes what a row shows, not which row is
  // where, and tens of thousands of rows measured anew with each autosave were as many objects
  // left to collect. `layout` is the items the measurements were last worked out for.
  const [layout, setLayout] = useState(items);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const laidOut = useMemo(() => layout === items || sameLayout(layout, items, keyOf, estimate), [layout, items]);
  if (!laidOut) setLayout(items);
  const measured = laidOut ? layout : items;
  const getItemKey = useCallback((i: number) => keyOf(measured[i]), [measured]); // eslint-disable-line react-hooks/exhaustive-deps
  const estimateSize = useCallback((i: number) => estimate(measured[i]), [measured]); // eslint-disable-line react-hooks/exhaustive-deps
  const rows = useVirtualizer({
    count: items.length,
    getScrollElement: scrollElement,
    estimateSize,
    getItemKey,
    overscan: OVERSCAN,
  });
  return (
    <div className="virtual-rows" style={{ height: rows.getTotalSize(), position: "relative" }}>
      {rows.getVirtualItems().map((row) => (
        <div
          key={row.key}
          data-index={row.index}
          ref={rows.measureElement}
          style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${row.start}px)` }}
        >
          {props.render(items[row.index])}
        </div>
      ))}
    </div>
  );
}

/** Whether every row of `next` has the key and the height before it is drawn of the row in its
 *  place in `before`. */
function sameLayout<T>(
  before: readonly T[],
  next: readonly T[],
  keyOf: (item: T) => string,
  estimate: (item: T) => number,
): boolean {
  if (before.length !== next.length) return false;
  for (let i = 0; i < next.length; i++) {
    const a = before[i];
    const b = next[i];
    if (a !== b && (keyOf(a) !== keyOf(b) || estimate(a) !== estimate(b))) return false;
  }
  return true;
}
