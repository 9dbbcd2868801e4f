// Markdown from the service (templates, clean notes) is written by others. The editor's markdown
// reader passes raw HTML through and keeps every link target, so before it sees the text every
// tag is turned into literal text, and after it every link, image or file that does not point
// at the web or an e-mail address loses its target. Nothing of the text is dropped.
import type { PartialBlock } from "@blocknote/core";

const SAFE_LINK = /^(?:https?:\/\/|mailto:)/i;
const SAFE_MEDIA = /^https?:\/\//i;

/** Whether a link target may stay: only web pages and e-mail addresses. */
export function isSafeLink(href: unknown): boolean {
  if (typeof href !== "string") return false;
  // Only a target that plainly starts with the scheme counts; browsers drop leading control
  // characters and blanks, so anything else in front fails the test.
  return SAFE_LINK.test(href.trim());
}

// A "<" that could open a tag, a comment, a declaration or an autolink.
const TAG_START = /<(?=[A-Za-z\/!?])/g;
// The reader has no escape for "<", so an invisible word joiner after it keeps the reader from
// seeing a tag; the joiner is taken out of the text again once the blocks are made.
export const TAG_BREAK = "\u2060";
const BROKEN_TAG = new RegExp("<" + TAG_BREAK, "g");

function escapeTags(text: string): string {
  return text.replace(TAG_START, "<" + TAG_BREAK);
}

/** Escapes the raw HTML of a markdown text, leaving code (where it is shown as written) alone. */
export function escapeRawHtml(markdown: string): string {
  const lines = markdown.split("\n");
  let fence: string | null = null;
  const out: string[] = [];
  for (const line of lines) {
    const opener = line.match(/^ {0,3}(`{3,}|~{3,})/);
    if (fence !== null) {
      if (opener && opener[1][0] === fence[0] && opener[1].length >= fence.length && line.trim() === opener[1])
        fence = null;
      out.push(line);
      continue;
    }
    if (opener) {
      fence = opener[1];
      out.push(line);
      continue;
    }
    out.push(escapeOutsideCodeSpans(line));
  }
  return out.join("\n");
}

function escapeOutsideCodeSpans(line: string): string {
  let result = "";
  let i = 0;
  while (i < line.length) {
    const tick = line.indexOf("`", i);
    if (tick < 0) break;
    let run = tick;
    while (line[run] === "`") run++;
    const marker = line.slice(tick, run);
    const close = findRun(line, marker, run);
    if (close < 0) {
      result += escapeTags(line.slice(i, run));
      i = run;
      continue;
    }
    result += escapeTags(line.slice(i, tick)) + line.slice(tick, close + marker.length);
    i = close + marker.length;
  }
  return result + escapeTags(line.slice(i));
}

function findRun(line: string, marker: string, from: number): number {
  for (let at = line.indexOf(marker, from); at >= 0; at = line.indexOf(marker, at + 1)) {
    if (line[at - 1] !== "`" && line[at + marker.length] !== "`") return at;
  }
  return -1;
}

type Inline = { type?: string; href?: string; text?: unknown; content?: unknown; [key: string]: unknown };

function safeInline(content: unknown): unknown {
  if (!Array.isArray(content)) return content;
  const out: unknown[] = [];
  for (const item of content as Inline[]) {
    if (item && item.type === "text" && typeof item.text === "string" && item.text.includes(TAG_BREAK)) {
      out.push({ ...item, text: item.text.replace(BROKEN_TAG, "<") });
    } else if (item && item.type === "link" && !isSafeLink(item.href)) {
      // The words stay; only the target goes.
      const inner = Array.isArray(item.content) ? item.content : [];
      out.push(...(safeInline(inner) as unknown[]));
    } else if (item && Array.isArray(item.content)) {
      out.push({ ...item, content: safeInline(item.content) });
    } else {
      out.push(item);
    }
  }
  return out;
}

/** The blocks with every unsafe link, image or file target removed. */
export function safeBlocks(blocks: PartialBlock[]): PartialBlock[] {
  return blocks.map((block) => {
    const b = { ...block } as PartialBlock & { props?: Record<string, unknown>; content?: unknown };
    if (b.props && typeof b.props.url === "string" && b.props.url !== "" && !SAFE_MEDIA.test(b.props.url)) {
      b.props = { ...b.props, url: "" };
    }
    if (Array.isArray(b.content)) b.content = safeInline(b.content) as never;
    else if (b.content && typeof b.content === "object" && Array.isArray((b.content as { rows?: unknown }).rows)) {
      const table = b.content as { rows: { cells: unknown[] }[] };
      b.content = {
        ...table,
        rows: table.rows.map((row) => ({
          ...row,
          cells: row.cells.map((cell) =>
            Array.isArray(cell)
              ? safeInline(cell)
              : cell && typeof cell === "object"
                ? { ...(cell as object), content: safeInline((cell as { content?: unknown }).content) }
                : cell,
          ),
        })),
      } as never;
    }
    if (Array.isArray(b.children)) b.children = safeBlocks(b.children);
    return b;
  });
}

/** Parses untrusted markdown with the editor's reader into blocks that run nothing. */
export function markdownToSafeBlocks(parse: (markdown: string) => PartialBlock[], markdown: string): PartialBlock[] {
  let blocks: PartialBlock[];
  try {
    blocks = parse(escapeRawHtml(markdown));
  } catch {
    return [];
  }
  return safeBlocks(Array.isArray(blocks) ? blocks : []);
}
