import { useCreateBlockNote } from "@blocknote/react";
import { BlockNoteView } from "@blocknote/mantine";

export function AppShell() {
  const editor = useCreateBlockNote();
  return (
    <div className="app">
      <BlockNoteView editor={editor} theme="dark" />
    </div>
  );
}
