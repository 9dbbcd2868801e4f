import { useState } from "react";
import { useNativeEvent } from "../useNativeEvent";

/** The native side's word on note files it could not read: they are left out of the list,
 *  and the rail says how many, so that a damaged file does not vanish without a trace. */
export const NOTES_UNREADABLE_EVENT = "notes-unreadable";

export function unreadableNotesText(count: number): string | null {
  if (!Number.isInteger(count) || count <= 0) return null;
  return count === 1 ? "1 note could not be read" : `${count} notes could not be read`;
}

/** The count of the last listing's unreadable notes, kept up to date by the native event. */
export function useUnreadableNotes(): number {
  const [count, setCount] = useState(0);
  useNativeEvent<{ count?: unknown }>(NOTES_UNREADABLE_EVENT, (e) => {
    const n = e.payload?.count;
    setCount(typeof n === "number" ? n : 0);
  });
  return count;
}

/** A quiet line under the notes list; nothing while every note could be read. */
export function UnreadableNotesLine() {
  const text = unreadableNotesText(useUnreadableNotes());
  if (!text) return null;
  return (
    <div className="rail-unreadable" role="status">
      {text}
    </div>
  );
}
