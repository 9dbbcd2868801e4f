// Where the keyboard goes when the user arrives in the editor without clicking into the text:
// after New note, after opening a note from the list, and after a click in the empty part of
// the editor's column below the document.
import type { Editor } from "./editor";

type AnyBlock = Editor["document"][number];

/** The block that holds the document's last character: the last block, or its last child. */
function lastBlock(blocks: AnyBlock[]): AnyBlock | undefined {
  let last = blocks[blocks.length - 1];
  while (last && Array.isArray(last.children) && last.children.length > 0) {
    last = last.children[last.children.length - 1] as AnyBlock;
  }
  return last;
}

/** Blocks whose content is a run of text (paragraphs, headings, list items, code). Tables and
 *  images hold no cursor of their own. */
function holdsText(block: AnyBlock): boolean {
  return Array.isArray((block as { content?: unknown }).content);
}

/** Gives the editor the keyboard focus with the cursor after the document's last character.
 *  With `makeRoom`, a document that ends in a block without text (a table, an image) gets an
 *  empty paragraph after it, so that typing has somewhere to go. */
export function focusEditorAtEnd(editor: Editor, opts: { makeRoom?: boolean } = {}) {
  try {
    let last = lastBlock(editor.document);
    if (last && !holdsText(last) && opts.makeRoom) {
      const top = editor.document[editor.document.length - 1];
      editor.insertBlocks([{ type: "paragraph" }], top, "after");
      last = lastBlock(editor.document);
    }
    if (last && holdsText(last)) editor.setTextCursorPosition(last, "end");
  } catch {
    // The editor keeps its own selection; focusing it is still better than nowhere.
  }
  editor.focus();
}
