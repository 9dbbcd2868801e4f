// The page's one block editor, as the notebook, the focus rules and the features that read the
// open note see it.
import type { BlockNoteEditor } from "@blocknote/core";

export type Editor = BlockNoteEditor<any, any, any>;
