// A long list in the rail drawn as far as it is on screen: only the rows in view (and a few
// either side) are in the page, each placed where it would be in the whole list, so a notebook of
// fifty thousand notes costs the page what a screenful costs. Rows may differ in height; each is
// measured once drawn.
import { useVirtualizer } from "@tanstack/react-virtual";
import { createContext, useContext, type ReactNode } from "react";

/** The rail's scrolling area, which every list drawn in it scrolls with. */
export const RailScroll = createContext<() => HTMLElement | null>(() => null);

/** Rows drawn beyond each edge of the view, so a scroll shows no gap before they are drawn. */
const OVERSCAN = 8;

export function VirtualRows<T>(props: {
  items: readonly T[];
  keyOf: (item: T) => string;
  /** The height a row is taken to have before it is drawn. */
  estimate: (item: T) => number;
  render: (item: T) => ReactNode;
}) {
  const scrollElement = useContext(RailScroll);
  const { items } = props;
  const rows = useVirtualizer({
    count: items.length,
    getScrollElement: scrollElement,
    estimateSize: (i) => props.estimate(items[i]),
    getItemKey: (i) => props.keyOf(items[i]),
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
