import { useState, type ReactNode } from "react";
import type { Space } from "../types";
import { NoteMoreMenu } from "./NoteMoreMenu";

// The middle column: its head, then the editor, or the assistant conversation in its place.
export function NoteCanvas(props: {
  spaces: Space[];
  noteSpace: string | null;
  /** "Speak Assist", centred over the head. */
  assistButton?: ReactNode;
  showCallButton: boolean;
  onShowCall: () => void;
  onMoveToSpace: (space: string | null) => void;
  onNewSpace: () => void;
  onCopyMarkdown: () => void;
  onPrint: () => void;
  /** The assistant panel while it replaces the editor. */
  assistant?: ReactNode | null;
  editor: ReactNode;
}) {
  const [menuOpen, setMenuOpen] = useState(false);
  const spaceName = props.spaces.find((s) => s.id === props.noteSpace)?.name;
  return (
    <main className="canvas">
      <div className="canvas-head">
        <div className="canvas-head-center">{props.assistButton}</div>
        {spaceName && <span className="space-pill">{spaceName}</span>}
        <span className="canvas-head-fill" />
        {props.showCallButton && (
          <button className="btn sm ghost" onClick={props.onShowCall}>
            Show call
          </button>
        )}
        <div className="more-wrap">
          <button
            className="btn sm ghost more-btn"
            title="Space, export"
            aria-label="More"
            onClick={() => setMenuOpen((open) => !open)}
          >
            ⋯
          </button>
          {menuOpen && (
            <NoteMoreMenu
              spaces={props.spaces}
              noteSpace={props.noteSpace}
              onClose={() => setMenuOpen(false)}
              onMoveToSpace={props.onMoveToSpace}
              onNewSpace={props.onNewSpace}
              onCopyMarkdown={props.onCopyMarkdown}
              onPrint={props.onPrint}
            />
          )}
        </div>
      </div>
      {props.assistant}
      {props.editor}
    </main>
  );
}
