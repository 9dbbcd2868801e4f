// @vitest-environment jsdom
// The editor while the notebook's listing changes under it, as after every autosave: the editor
// is not drawn again, and its changes still reach the notebook of the latest listing.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AppStateProvider } from "../shell/appState";
import { inNotebook } from "../testing/standInNotebook";
import type { Editor } from "./editor";
import { NoteCanvas } from "./NoteCanvas";
import type { Notebook } from "./useNotebook";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const view = vi.hoisted(() => ({ draws: 0, onChange: (() => {}) as () => void }));
vi.mock("@blocknote/mantine", () => ({
  BlockNoteView: (props: { onChange: () => void }) => {
    view.draws += 1;
    view.onChange = props.onChange;
    return null;
  },
}));

const editor = {} as Editor;
const container = document.createElement("div");
const root = createRoot(container);
afterEach(() => act(() => root.unmount()));

function listing(title: string, onEditorChange: () => void): Partial<Notebook> {
  return {
    noteList: [{ id: "n1", title } as Notebook["noteList"][number]],
    currentNote: null,
    spaces: [],
    onEditorChange,
  };
}

function draw(notebook: Partial<Notebook>) {
  act(() =>
    root.render(
      <AppStateProvider>
        {inNotebook({ notebook, editor }, <NoteCanvas showCallButton={false} onShowCall={() => {}} />)}
      </AppStateProvider>,
    ),
  );
}

describe("NoteCanvas through a new listing", () => {
  it("keeps the editor as drawn and hands its changes to the latest notebook", () => {
    const first = vi.fn();
    const second = vi.fn();
    draw(listing("Before", first));
    const drawn = view.draws;
    draw(listing("After", second));
    expect(view.draws).toBe(drawn);
    view.onChange();
    expect(second).toHaveBeenCalledTimes(1);
    expect(first).not.toHaveBeenCalled();
  });
});
