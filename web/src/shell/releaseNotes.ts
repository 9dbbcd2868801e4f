// Release notes as the update banner shows them: the manifest's body, minus the default text
// and the markdown emphasis that a plain text block cannot show.

const DEFAULT_NOTES = /^latest lumenfold quillary\.?$/i;

export function cleanReleaseNotes(body: string | null | undefined): string {
  const trimmed = (body ?? "").trim();
  if (!trimmed || DEFAULT_NOTES.test(trimmed)) return "";
  return trimmed
    .replace(/\*\*([^\n]*?)\*\*/g, "$1")
    .replace(/^[ \t]*[-*][ \t]+/gm, "• ")
    .trim();
}
