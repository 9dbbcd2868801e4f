// A notebook page for the tests of hooks and panels that read the notebook but are not about it:
// the test gives the few routines the code under test uses, and nothing else is behind them.
import type { ReactNode } from "react";
import type { Editor } from "../notes/editor";
import { NotebookContext, type NotebookPage } from "../notes/NotebookProvider";
import type { Notebook } from "../notes/useNotebook";

export interface StandIn {
  notebook?: Partial<Notebook>;
  editor?: Editor;
}

/** Draws `node` under a notebook page made of `standIn` alone. */
export function inNotebook(standIn: StandIn, node: ReactNode) {
  const page = { notebook: standIn.notebook ?? {}, editor: standIn.editor } as unknown as NotebookPage;
  return <NotebookContext.Provider value={page}>{node}</NotebookContext.Provider>;
}
