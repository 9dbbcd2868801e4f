// The rail keeps its rows where they are while the pointer is over it. A save moves its note to
// the top of the listing a moment later; were the rows to follow at once, a click aimed at one
// note would land on another. The listing's order comes back as soon as the pointer leaves.
import { useContext, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { RailScroll } from "./VirtualRows";

/** `rows` in the arrangement of `held`: each note row of `held` becomes the row of `rows` with
 *  the same id, note rows no longer there are left out, and so is a heading left without notes.
 *  Null when `rows` holds a note `held` does not: a new note goes where the listing puts it.
 *  `idOf` is null for a heading. */
export function arrangeHeld<R>(held: readonly R[], rows: readonly R[], idOf: (row: R) => string | null): R[] | null {
  const current = new Map<string, R>();
  for (const row of rows) {
    const id = idOf(row);
    if (id !== null) current.set(id, row);
  }
  const out: R[] = [];
  let heldNotes = 0;
  for (const row of held) {
    const id = idOf(row);
    if (id === null) {
      // A heading directly after another one had no notes left under it.
      if (out.length > 0 && idOf(out[out.length - 1]) === null) out.pop();
      out.push(row);
      continue;
    }
    const now = current.get(id);
    if (now === undefined) continue;
    heldNotes++;
    out.push(now);
  }
  if (out.length > 0 && idOf(out[out.length - 1]) === null) out.pop();
  if (heldNotes !== current.size) return null;
  return out;
}

/** The rows to draw: `rows`, or while the pointer is over the rail's scrolling area, the rows as
 *  they were when it came in (with what each note shows now). */
export function useHeldRows<R>(rows: R[], idOf: (row: R) => string | null): R[] {
  const area = useContext(RailScroll);
  const [held, setHeld] = useState<R[] | null>(null);
  const shownRef = useRef<R[]>(rows);
  useEffect(() => {
    const element = area();
    if (!element) return;
    const enter = () => setHeld(shownRef.current);
    const leave = () => setHeld(null);
    element.addEventListener("mouseenter", enter);
    element.addEventListener("mouseleave", leave);
    return () => {
      element.removeEventListener("mouseenter", enter);
      element.removeEventListener("mouseleave", leave);
      setHeld(null);
    };
  }, [area]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const arranged = useMemo(() => (held ? arrangeHeld(held, rows, idOf) : null), [held, rows]);
  const shown = arranged ?? rows;
  useLayoutEffect(() => {
    shownRef.current = shown;
  });
  // A new note ends the hold on the old arrangement: the one now shown is held from here.
  useEffect(() => {
    if (held && !arranged) setHeld(rows);
  }, [held, arranged, rows]);
  return shown;
}
