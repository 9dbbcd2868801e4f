// Shows blocks that the safe Markdown reader made from someone else's text, as React elements:
// headings, paragraphs, lists, quotes and code, with bold, italic and code spans. Every piece
// of text is rendered as text, never as HTML, and links show their words only.
import type { ReactNode } from "react";
import type { PartialBlock } from "@blocknote/core";

type Styles = { bold?: boolean; italic?: boolean; underline?: boolean; strike?: boolean; code?: boolean };
type Inline = { type?: string; text?: unknown; styles?: Styles; content?: unknown; href?: unknown };

function inlineNodes(content: unknown): ReactNode[] {
  if (typeof content === "string") return [content];
  if (!Array.isArray(content)) return [];
  return (content as Inline[]).map((item, i) => {
    if (!item || typeof item !== "object") return null;
    if (item.type === "link") {
      return (
        <span key={i} className="md-link" title={typeof item.href === "string" ? item.href : undefined}>
          {inlineNodes(item.content)}
        </span>
      );
    }
    if (typeof item.text !== "string") return null;
    let node: ReactNode = item.text;
    const s = item.styles ?? {};
    if (s.code) node = <code>{node}</code>;
    if (s.bold) node = <strong>{node}</strong>;
    if (s.italic) node = <em>{node}</em>;
    if (s.underline) node = <u>{node}</u>;
    if (s.strike) node = <s>{node}</s>;
    return <span key={i}>{node}</span>;
  });
}

const LIST_TYPES: Record<string, "ul" | "ol" | "check"> = {
  bulletListItem: "ul",
  numberedListItem: "ol",
  checkListItem: "check",
};

function blockNode(block: PartialBlock, key: number): ReactNode {
  const b = block as PartialBlock & { props?: Record<string, unknown>; content?: unknown };
  const text = inlineNodes(b.content);
  const children = Array.isArray(b.children) && b.children.length > 0 ? <MarkdownBlocks blocks={b.children} /> : null;
  switch (b.type) {
    case "heading": {
      const level = Math.min(Math.max(Number(b.props?.level) || 1, 1), 3);
      const Tag = (["h4", "h4", "h5", "h6"] as const)[level];
      return (
        <div key={key}>
          <Tag className={`md-h md-h${level}`}>{text}</Tag>
          {children}
        </div>
      );
    }
    case "codeBlock":
      return (
        <pre key={key} className="md-code">
          {text}
        </pre>
      );
    case "quote":
      return (
        <blockquote key={key} className="md-quote">
          {text}
          {children}
        </blockquote>
      );
    case "checkListItem":
      return (
        <li key={key} className="md-check">
          <span aria-hidden="true">{b.props?.checked ? "☑ " : "☐ "}</span>
          {text}
          {children}
        </li>
      );
    case "bulletListItem":
    case "numberedListItem":
      return (
        <li key={key}>
          {text}
          {children}
        </li>
      );
    case "table": {
      const rows = (b.content as { rows?: { cells?: unknown[] }[] } | undefined)?.rows ?? [];
      return (
        <table key={key} className="md-table">
          <tbody>
            {rows.map((row, r) => (
              <tr key={r}>
                {(row.cells ?? []).map((cell, c) => (
                  <td key={c}>
                    {inlineNodes(Array.isArray(cell) ? cell : (cell as { content?: unknown } | null)?.content)}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      );
    }
    default:
      return (
        <div key={key}>
          <p className="md-p">{text}</p>
          {children}
        </div>
      );
  }
}

/** Consecutive list items of one kind go into one list, so numbering runs on. */
export function MarkdownBlocks(props: { blocks: PartialBlock[] }) {
  const out: ReactNode[] = [];
  let run: { kind: "ul" | "ol" | "check"; items: ReactNode[] } | null = null;
  const flush = () => {
    if (!run) return;
    const key = `list-${out.length}`;
    out.push(
      run.kind === "ol" ? (
        <ol key={key}>{run.items}</ol>
      ) : (
        <ul key={key} className={run.kind === "check" ? "md-checks" : undefined}>
          {run.items}
        </ul>
      ),
    );
    run = null;
  };
  props.blocks.forEach((block, i) => {
    const kind = LIST_TYPES[block.type ?? ""];
    if (kind) {
      if (!run || run.kind !== kind) {
        flush();
        run = { kind, items: [] };
      }
      run.items.push(blockNode(block, i));
    } else {
      flush();
      out.push(blockNode(block, i));
    }
  });
  flush();
  return <>{out}</>;
}
