import type { ReactNode } from "react";

// The capture controls, the call actions and the account chips come from their own panels and
// are handed in as slots.
export function TopBar(props: {
  captureControls?: ReactNode;
  callActions?: ReactNode;
  accountArea?: ReactNode;
  onOpenShortcuts: () => void;
}) {
  return (
    <header className="topbar">
      <div className="brand">
        <span className="brand-name">Lumenfold</span>
        <span className="brand-pill">Quillary</span>
      </div>
      <div className="topbar-middle">{props.captureControls}</div>
      <div className="topbar-right">
        {props.callActions}
        <span className="topbar-sep" />
        {props.accountArea}
        <button
          className="btn ghost kbd-btn"
          title="Keyboard shortcuts and hotkeys"
          aria-label="Keyboard shortcuts"
          onClick={props.onOpenShortcuts}
        >
          ⌨
        </button>
      </div>
    </header>
  );
}
