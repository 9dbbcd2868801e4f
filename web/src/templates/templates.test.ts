import { describe, expect, it } from "vitest";
import { builtinTemplates } from "./builtinTemplates";
import { escapeRawHtml, isSafeLink, safeBlocks, TAG_BREAK } from "./safeMarkdown";
import { readTemplates } from "./useTemplates";

describe("built-in templates", () => {
  it("are the four, in menu order", () => {
    expect(builtinTemplates.map((t) => [t.key, t.name])).toEqual([
      ["sales", "Sales / discovery call"],
      ["kickoff", "Client kickoff"],
      ["oneonone", "1:1"],
      ["quote", "Quote follow-up"],
    ]);
  });

  it.each([
    [
      "sales",
      "# Sales call\n**Company:** \n**Who I spoke to:** \n\n## Their situation\n\n## Pain points\n\n## What they need\n\n## Budget & timeline\n\n## Objections / risks\n\n## Next steps\n",
    ],
    [
      "kickoff",
      "# Client kickoff\n**Client:** \n**Project:** \n\n## Goals & success criteria\n\n## Scope\n\n## Stakeholders\n\n## Timeline & milestones\n\n## Risks / unknowns\n\n## Next steps\n",
    ],
    ["oneonone", "# 1:1\n\n## Wins\n\n## Blockers\n\n## Priorities\n\n## Feedback\n\n## Action items\n"],
    [
      "quote",
      "# Quote follow-up\n**Client:** \n**Quote:** \n\n## Their reaction\n\n## Concerns / pushback\n\n## What would get them to yes\n\n## Negotiation notes\n\n## Next steps\n",
    ],
  ])("%s has its exact body", (key, body) => {
    expect(builtinTemplates.find((t) => t.key === key)!.body).toBe(body);
  });
});

describe("untrusted markdown", () => {
  it.each([
    ["<script>alert(1)</script>", "\\<script>alert(1)\\</script>"],
    ['<img src=x onerror="alert(1)">', '\\<img src=x onerror="alert(1)">'],
    ["text <b onclick=x>bold</b> more", "text \\<b onclick=x>bold\\</b> more"],
    ["<!-- hidden -->", "\\<!-- hidden -->"],
    ["<javascript:alert(1)>", "\\<javascript:alert(1)>"],
    ["a < b and 3<4", "a < b and 3<4"],
    ["`<b>code</b>` and <i>", "`<b>code</b>` and \\<i>"],
    ["``a ` <b>`` <u>", "``a ` <b>`` \\<u>"],
    ["```\n<script>x</script>\n```\n<script>", "```\n<script>x</script>\n```\n\\<script>"],
    ["~~~js\n<b>\n~~~", "~~~js\n<b>\n~~~"],
    ["`unclosed <b>", "`unclosed \\<b>"],
  ])("%j is escaped as %j", (input, output) => {
    expect(escapeRawHtml(input)).toBe(output.replace(/\\</g, "<" + TAG_BREAK));
  });

  it.each([
    ["https://example.com", true],
    ["HTTP://example.com", true],
    ["mailto:a@b.c", true],
    ["  https://example.com", true],
    ["javascript:alert(1)", false],
    ["JaVaScRiPt:alert(1)", false],
    ["\u0001javascript:alert(1)", false],
    ["java\tscript:alert(1)", false],
    ["data:text/html,<script>", false],
    ["vbscript:x", false],
    ["file:///etc/passwd", false],
    ["quillary://app/", false],
    ["/relative", false],
    ["", false],
    [42, false],
  ])("link %j safe: %s", (href, safe) => {
    expect(isSafeLink(href)).toBe(safe);
  });

  it("keeps the words of an unsafe link and drops its target, at any depth", () => {
    const blocks = safeBlocks([
      {
        type: "paragraph",
        content: [
          { type: "text", text: "see ", styles: {} },
          { type: "link", href: "javascript:alert(1)", content: [{ type: "text", text: "this", styles: {} }] },
          { type: "link", href: "https://ok.example", content: [{ type: "text", text: "ok", styles: {} }] },
        ],
        children: [
          {
            type: "bulletListItem",
            content: [{ type: "link", href: "data:x", content: [{ type: "text", text: "deep", styles: {} }] }],
          },
        ],
      },
      { type: "image", props: { url: "javascript:alert(1)" } },
      { type: "image", props: { url: "https://img.example/a.png" } },
    ] as never);
    expect(blocks[0].content).toEqual([
      { type: "text", text: "see ", styles: {} },
      { type: "text", text: "this", styles: {} },
      { type: "link", href: "https://ok.example", content: [{ type: "text", text: "ok", styles: {} }] },
    ]);
    expect((blocks[0].children as { content: unknown }[])[0].content).toEqual([
      { type: "text", text: "deep", styles: {} },
    ]);
    expect((blocks[1] as { props: { url: string } }).props.url).toBe("");
    expect((blocks[2] as { props: { url: string } }).props.url).toBe("https://img.example/a.png");
  });

  it("cleans links inside table cells", () => {
    const [table] = safeBlocks([
      {
        type: "table",
        content: {
          type: "tableContent",
          rows: [
            { cells: [[{ type: "link", href: "javascript:x", content: [{ type: "text", text: "c", styles: {} }] }]] },
          ],
        },
      },
    ] as never);
    expect((table.content as { rows: { cells: unknown[][] }[] }).rows[0].cells[0]).toEqual([
      { type: "text", text: "c", styles: {} },
    ]);
  });
});

describe("service templates", () => {
  it("are read leniently", () => {
    expect(readTemplates([{ id: 3, name: "A", body: "# A", uses: 2 }, { name: "B" }, null, "x"])).toEqual([
      { id: "3", name: "A", body: "# A", uses: 2 },
      { id: "", name: "B", body: "", uses: 0 },
    ]);
    expect(readTemplates({})).toEqual([]);
  });
});
