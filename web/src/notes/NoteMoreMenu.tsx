import type { Space } from "../types";

export function NoteMoreMenu(props: {
  spaces: Space[];
  noteSpace: string | null;
  onClose: () => void;
  onMoveToSpace: (space: string | null) => void;
  onNewSpace: () => void;
  onCopyMarkdown: () => void;
  onPrint: () => void;
}) {
  const act = (fn: () => void) => () => {
    props.onClose();
    fn();
  };
  const mark = (on: boolean) => (on ? "✓ " : "");
  return (
    <>
      <div className="menu-backdrop" onClick={props.onClose} />
      <div className="note-more-menu" role="menu">
        <div className="menu-head">Space</div>
        <button onClick={act(() => props.onMoveToSpace(null))}>{mark(props.noteSpace === null)}None</button>
        {props.spaces.map((s) => (
          <button key={s.id} onClick={act(() => props.onMoveToSpace(s.id))}>
            {mark(props.noteSpace === s.id)}
            {s.name}
          </button>
        ))}
        <button onClick={act(props.onNewSpace)}>+ New space…</button>
        <div className="menu-divider" />
        <div className="menu-head">Export</div>
        <button onClick={act(props.onCopyMarkdown)}>Copy as Markdown</button>
        <button onClick={act(props.onPrint)}>Save as PDF…</button>
      </div>
    </>
  );
}
