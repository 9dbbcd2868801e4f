// @vitest-environment jsdom
// Hostile markdown through the editor's own reader: whatever it makes of the text, no link
// target but web and e-mail ones and no HTML of the author's survives into the blocks.
import { BlockNoteEditor, type PartialBlock } from "@blocknote/core";
import { describe, expect, it } from "vitest";
import { markdownToSafeBlocks } from "./safeMarkdown";

const editor = BlockNoteEditor.create();
const parse = (md: string) => editor.tryParseMarkdownToBlocks(md) as PartialBlock[];

function walk(value: unknown, visit: (o: Record<string, unknown>) => void) {
  if (Array.isArray(value)) value.forEach((v) => walk(v, visit));
  else if (value && typeof value === "object") {
    visit(value as Record<string, unknown>);
    Object.values(value).forEach((v) => walk(v, visit));
  }
}

const HOSTILE = [
  "[click](javascript:alert(1))",
  "[click](JAVASCRIPT:alert(1))",
  "[click]( javascript:alert(1) )",
  '<a href="javascript:alert(1)">x</a>',
  "<img src=x onerror=alert(1)>",
  "<script>alert(1)</script>",
  'text <span onmouseover="alert(1)">hover</span>',
  "<javascript:alert(1)>",
  "![img](javascript:alert(1))",
  "[data](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)",
  '<iframe src="https://evil.example"></iframe>',
  "- item [x](vbscript:msgbox)\n  - nested [y](javascript:alert(2))",
];

describe("markdown from the service through the editor's reader", () => {
  it.each(HOSTILE)("%j keeps no unsafe target", (md) => {
    const blocks = markdownToSafeBlocks(parse, md);
    walk(blocks, (o) => {
      if (typeof o.href === "string") expect(o.href).toMatch(/^(https?:|mailto:)/i);
      if (typeof o.url === "string" && o.url !== "") expect(o.url).toMatch(/^https?:/i);
    });
    // Nothing of the author's HTML became an element of its own.
    expect(blocks.every((b) => ["paragraph", "bulletListItem", "image"].includes(String(b.type)))).toBe(true);
    expect(JSON.stringify(blocks)).not.toContain("\u2060");
  });

  it("shows raw HTML as text instead of dropping it", () => {
    const blocks = markdownToSafeBlocks(parse, "before <b onclick=x>bold</b> after");
    const texts: string[] = [];
    walk(blocks, (o) => typeof o.text === "string" && texts.push(o.text));
    expect(texts.join("")).toBe("before <b onclick=x>bold</b> after");
  });

  it("keeps ordinary links and the template's structure", () => {
    const blocks = markdownToSafeBlocks(parse, "# T\n\n## A\n\nsee [site](https://example.com) or [me](mailto:a@b.c)");
    expect(blocks.map((b) => [b.type, (b.props as { level?: number } | undefined)?.level])).toEqual([
      ["heading", 1],
      ["heading", 2],
      ["paragraph", undefined],
    ]);
    const hrefs: string[] = [];
    walk(blocks, (o) => typeof o.href === "string" && hrefs.push(o.href));
    expect(hrefs).toEqual(["https://example.com", "mailto:a@b.c"]);
  });
});
