// The automatic title of a note: its first non-empty line of markdown, stripped of markup.

export const UNTITLED = "Untitled";
const MAX_TITLE = 80;

function plainLine(line: string): string {
  return line
    .replace(/^#+\s*/, "")
    .replace(/^>\s*/, "")
    .replace(/^(?:[-*+]|\d+\.)\s+/, "")
    .replace(/[*_`]/g, "")
    .replace(/\\(.)/g, "$1")
    .trim();
}

/** Cuts to at most `max` UTF-16 units without splitting a surrogate pair: half a pair is not
 *  valid Unicode, and the store would refuse every later save of such a title. */
export function cutTitle(title: string, max = MAX_TITLE): string {
  if (title.length <= max) return title;
  const last = title.charCodeAt(max - 1);
  const end = last >= 0xd800 && last <= 0xdbff ? max - 1 : max;
  return title.slice(0, end);
}

export function titleFromMarkdown(markdown: string): string {
  for (const line of markdown.split("\n")) {
    const plain = plainLine(line);
    if (plain) return cutTitle(plain);
  }
  return UNTITLED;
}

/** The title of a document, through the editor's own markdown writer. */
export function noteTitleFromMarkdown(toMarkdown: () => string): string {
  try {
    return titleFromMarkdown(toMarkdown());
  } catch {
    return UNTITLED;
  }
}
