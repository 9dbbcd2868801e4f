import type { ReactNode } from "react";

/** A centred panel over a dimmed backdrop; a click outside the panel closes it. */
export function Overlay(props: { onClose: () => void; children: ReactNode }) {
  return (
    <div
      className="shortcuts-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) props.onClose();
      }}
    >
      {props.children}
    </div>
  );
}
