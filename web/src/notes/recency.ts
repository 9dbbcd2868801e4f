// Grouping of the note list by how recently each note changed, by local calendar days.
import type { NoteSummary } from "../types";

export const RECENCY_GROUPS = ["Today", "Yesterday", "Earlier this week", "Earlier"] as const;
export type RecencyGroup = (typeof RECENCY_GROUPS)[number];

export function noteTime(note: Pick<NoteSummary, "updated" | "created">): number {
  return note.updated || note.created || 0;
}

function localMidnight(now: Date, daysBack: number): number {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() - daysBack).getTime();
}

/** The group of a time against the starts of today, yesterday and six days ago. */
function groupAt(time: number, starts: readonly [number, number, number]): RecencyGroup {
  if (time >= starts[0]) return "Today";
  if (time >= starts[1]) return "Yesterday";
  if (time >= starts[2]) return "Earlier this week";
  return "Earlier";
}

const groupStarts = (now: Date) => [localMidnight(now, 0), localMidnight(now, 1), localMidnight(now, 6)] as const;

export function recencyGroup(time: number, now: Date): RecencyGroup {
  return groupAt(time, groupStarts(now));
}

export function groupNotesByRecency<T extends Pick<NoteSummary, "updated" | "created">>(
  notes: T[],
  now: Date,
): { label: RecencyGroup; notes: T[] }[] {
  const groups = new Map<RecencyGroup, T[]>();
  // The day boundaries once for the whole list, which may hold tens of thousands of notes.
  const starts = groupStarts(now);
  for (const note of notes) {
    const label = groupAt(noteTime(note), starts);
    const list = groups.get(label);
    if (list) list.push(note);
    else groups.set(label, [note]);
  }
  return RECENCY_GROUPS.filter((label) => groups.has(label)).map((label) => ({
    label,
    notes: groups.get(label)!,
  }));
}

// A row's label is drawn with each draw of the list; making a formatter costs far more than
// using one, so each is made once per locale.
const formatters = new Map<string, { time: Intl.DateTimeFormat; date: Intl.DateTimeFormat }>();

function formattersFor(locale: string | undefined) {
  const key = locale ?? "";
  let found = formatters.get(key);
  if (!found) {
    found = {
      time: new Intl.DateTimeFormat(locale, { hour: "numeric", minute: "2-digit" }),
      date: new Intl.DateTimeFormat(locale, { month: "short", day: "numeric" }),
    };
    formatters.set(key, found);
  }
  return found;
}

export function noteTimeLabel(time: number, now: Date, locale?: string): string {
  const when = new Date(time);
  const sameDay =
    when.getFullYear() === now.getFullYear() && when.getMonth() === now.getMonth() && when.getDate() === now.getDate();
  const format = formattersFor(locale);
  return sameDay ? format.time.format(when) : format.date.format(when);
}
