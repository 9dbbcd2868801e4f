import { memo, type MouseEvent } from "react";
import { BlockNoteView } from "@blocknote/mantine";
import { focusEditorAtEnd } from "./editorFocus";
import type { Editor } from "./editor";

/** True for a press in the editor's column below the document's text: on the column itself or
 *  the editor's frame, lower than the editable area ends. Presses on the text, the block
 *  handles and the editor's menus are the editor's own. */
export function isBelowContent(column: HTMLElement, target: EventTarget | null, clientY: number): boolean {
  const editable = column.querySelector<HTMLElement>("[contenteditable='true']");
  if (!editable || !(target instanceof Node)) return false;
  if (editable.contains(target)) return false;
  if (target !== column && !(target instanceof HTMLElement && target.classList.contains("bn-container"))) return false;
  return clientY >= editable.getBoundingClientRect().bottom;
}

/** Drawn again only when one of its props changes: a new listing of the notebook leaves the
 *  editor, and the document being typed into, alone. */
export const NotebookEditor = memo(function NotebookEditor(props: {
  editor: Editor;
  hidden: boolean;
  /** Keeps its identity while the editor is shown. */
  onChange: () => void;
}) {
  const onMouseDown = (e: MouseEvent<HTMLDivElement>) => {
    if (e.button !== 0 || !isBelowContent(e.currentTarget, e.target, e.clientY)) return;
    // Keep the browser from moving the focus to the column itself.
    e.preventDefault();
    focusEditorAtEnd(props.editor, { makeRoom: true });
  };
  return (
    <div className="notebook" hidden={props.hidden} onMouseDown={onMouseDown}>
      <BlockNoteView editor={props.editor} theme="dark" onChange={props.onChange} />
    </div>
  );
});
