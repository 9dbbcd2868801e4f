// Pure rules of the meeting panel: kinds, dates, motion identity, the detector's tail, quorum
// and the attendance cycle.

export const motionCheckInterval = 45_000;
export const DETECT_TAIL = 6000;
export const DETECT_MIN = 120;

export const meetingKinds: Record<string, string> = {
  committee: "Committee",
  general: "General meeting",
  agm: "AGM",
  sgm: "Special general meeting",
  board: "Board",
  subcommittee: "Subcommittee",
};

export const kindLabel = (kind: string) => meetingKinds[kind] ?? kind;

export function formatMeetingDate(text: string): string {
  if (!text) return "";
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return "";
  return date.toLocaleDateString(undefined, { day: "numeric", month: "short", year: "numeric" });
}

/** Two texts of one motion agree here whatever their case, punctuation or spacing. A line break
 *  or a tab counts as a blank: the same motion heard across a line break must not come back
 *  as a new card. */
export function normaliseMotionText(text: string): string {
  return text
    .toLowerCase()
    .replace(/\s/g, " ")
    .replace(/[^a-z0-9 ]/g, "")
    .replace(/ +/g, " ")
    .trim()
    .slice(0, 120);
}

/** The part of the transcript the detector reads, or null when too little has been said. */
export function detectorTail(transcript: string): string | null {
  const tail = transcript.length > DETECT_TAIL ? transcript.slice(-DETECT_TAIL) : transcript;
  return tail.trim().length < DETECT_MIN ? null : tail;
}

export function nextAttendance(current: string | undefined): "present" | "apology" | "absent" {
  if (current === "present") return "apology";
  if (current === "apology") return "absent";
  return "present";
}

/** Quorum met, not met, or undecided (no quorum set). */
export function quorumMet(present: unknown, required: unknown): boolean | null {
  if (typeof required !== "number" || required === 0) return null;
  return (typeof present === "number" ? present : 0) >= required;
}

/** New cards from a detector answer: dismissed motions and ones already shown are left out. */
export function mergeCards<T extends { motionText?: unknown }>(cards: T[], found: T[], dismissed: Set<string>): T[] {
  const key = (m: T) => normaliseMotionText(typeof m.motionText === "string" ? m.motionText : "");
  const shown = new Set(cards.map(key));
  const added = found.filter((m) => !dismissed.has(key(m)) && !shown.has(key(m)));
  return added.length ? [...cards, ...added] : cards;
}
