// Ordinary notes are named by the page; temporary and demo notes get their ids elsewhere.

export function newNoteId(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  return `n-${Date.now()}-${Math.random().toString(36).slice(2)}`;
}
