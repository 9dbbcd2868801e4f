import type { UndoToastState } from "./useNotebook";

export function undoToastText(toast: UndoToastState): string {
  return toast.boom ? `💥 “${toast.title}” self-destructed, as promised` : `Deleted “${toast.title}”`;
}

export function UndoToast(props: { toast: UndoToastState; onUndo: () => void }) {
  return (
    <div className="undo-toast" role="status">
      <span className="undo-text">{undoToastText(props.toast)}</span>
      <button className="btn sm ghost undo-btn" onClick={props.onUndo}>
        Undo
      </button>
    </div>
  );
}
