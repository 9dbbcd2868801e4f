// The tag lines that drift behind the sign-in card: three slots, three lines apart, all moving on
// one tick so that they never show the same line twice at once.

export const LOGIN_PHRASES = [
  "Never scribble in a meeting again",
  "Every conversation, captured",
  "Turn talk into action items",
  "Your notes, quietly building your CRM",
  "Remember every promise you made",
  "Show up present, not scribbling",
  "From messy notes to clean follow-ups",
  "Nothing said gets lost",
] as const;

export const PHRASE_TICK_MS = 3800;

export const PHRASE_SLOTS = [
  { className: "p1", offset: 0 },
  { className: "p2", offset: 3 },
  { className: "p3", offset: 6 },
] as const;

export function phraseAt(tick: number, offset: number): string {
  return LOGIN_PHRASES[(tick + offset) % LOGIN_PHRASES.length];
}
