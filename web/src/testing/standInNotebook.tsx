// A notebook page for the tests of hooks and panels that read the notebook but are not about it:
// the test gives the few routines and fields the code under test uses, and nothing else is
// behind them. The same stand-in answers for the notebook's actions and for its state.
import type { ReactNode } from "react";
import type { Editor } from "../notes/editor";
import {
  NotebookActionsContext,
  NotebookStateContext,
  type NotebookPageActions,
  type NotebookPageState,
} from "../notes/NotebookProvider";
import type { Notebook } from "../notes/useNotebook";

export interface StandIn {
  notebook?: Partial<Notebook>;
  editor?: Editor;
}

/** Draws `node` under a notebook page made of `standIn` alone. */
export function inNotebook(standIn: StandIn, node: ReactNode) {
  const notebook = standIn.notebook ?? {};
  const actions = { notebook, editor: standIn.editor } as unknown as NotebookPageActions;
  const state = { notebook } as unknown as NotebookPageState;
  return (
    <NotebookActionsContext.Provider value={actions}>
      <NotebookStateContext.Provider value={state}>{node}</NotebookStateContext.Provider>
    </NotebookActionsContext.Provider>
  );
}
