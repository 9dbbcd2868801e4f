import { useEffect } from "react";
import { useEscape } from "../shell/Overlay";
import type { NoteSummary } from "../types";

export interface ContextMenuState {
  x: number;
  y: number;
  id: string;
}

const MENU_WIDTH = 180;
const MENU_HEIGHT = 120;

export function NoteContextMenu(props: {
  menu: ContextMenuState;
  note: NoteSummary | undefined;
  onClose: () => void;
  onRename: (id: string) => void;
  onUseFirstLine: (id: string) => void;
  onDelete: (id: string) => void;
}) {
  const { menu, onClose } = props;
  useEscape(onClose);
  useEffect(() => {
    const close = () => onClose();
    window.addEventListener("click", close);
    return () => window.removeEventListener("click", close);
  }, [onClose]);

  const left = Math.min(menu.x, window.innerWidth - MENU_WIDTH);
  const top = Math.min(menu.y, window.innerHeight - MENU_HEIGHT);
  const act = (fn: (id: string) => void) => () => {
    onClose();
    fn(menu.id);
  };
  return (
    <div className="note-ctx-menu" style={{ left, top }} onContextMenu={(e) => e.preventDefault()}>
      <button onClick={act(props.onRename)}>Rename</button>
      {props.note?.custom_title && <button onClick={act(props.onUseFirstLine)}>Use first line as name</button>}
      <button className="danger" onClick={act(props.onDelete)}>
        Delete
      </button>
    </div>
  );
}
