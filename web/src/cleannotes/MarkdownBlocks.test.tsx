// @vitest-environment jsdom
// Clean notes shown formatted: the service's Markdown through the safe reader, then drawn as
// elements whose text is text. Nothing the author wrote becomes markup or a live link.
import { BlockNoteEditor, type PartialBlock } from "@blocknote/core";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { markdownToSafeBlocks } from "../templates/safeMarkdown";
import { MarkdownBlocks } from "./MarkdownBlocks";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const editor = BlockNoteEditor.create();
const parse = (md: string) => editor.tryParseMarkdownToBlocks(md) as PartialBlock[];

async function render(markdown: string): Promise<HTMLElement> {
  const host = document.createElement("div");
  const root = createRoot(host);
  await act(async () => root.render(<MarkdownBlocks blocks={markdownToSafeBlocks(parse, markdown)} />));
  return host;
}

describe("clean notes drawn from Markdown", () => {
  it("shows headings, emphasis and lists instead of their marks", async () => {
    const host = await render("## Decisions\n\n- **Ship** on *Friday*\n- Call `Ann`\n\n1. one\n2. two");
    expect(host.querySelector(".md-h2")?.textContent).toBe("Decisions");
    expect(host.querySelector("strong")?.textContent).toBe("Ship");
    expect(host.querySelector("em")?.textContent).toBe("Friday");
    expect(host.querySelector("code")?.textContent).toBe("Ann");
    expect(host.querySelectorAll("ul > li")).toHaveLength(2);
    expect(host.querySelectorAll("ol > li")).toHaveLength(2);
    expect(host.textContent).not.toMatch(/##|\*\*/);
  });

  it("keeps the author's HTML as visible text and makes no element of it", async () => {
    const host = await render('Hello <img src=x onerror="alert(1)"> and <script>alert(2)</script>');
    expect(host.querySelector("img, script")).toBeNull();
    expect(host.textContent).toContain("<img src=x");
    expect(host.textContent).toContain("<script>alert(2)</script>");
  });

  it("shows a link's words without a target to follow", async () => {
    const host = await render("[the plan](javascript:alert(1)) and [site](https://example.com)");
    expect(host.querySelector("a")).toBeNull();
    expect(host.textContent).toBe("the plan and site");
  });
});
