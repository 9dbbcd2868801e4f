import { BlockNoteView } from "@blocknote/mantine";
import type { Editor } from "./useNotebook";

export function NotebookEditor(props: { editor: Editor; hidden: boolean; onChange: () => void }) {
  return (
    <div className="notebook" hidden={props.hidden}>
      <BlockNoteView editor={props.editor} theme="dark" onChange={props.onChange} />
    </div>
  );
}
