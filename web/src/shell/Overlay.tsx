import { useEffect, useRef, type ReactNode } from "react";

/** Calls `onEscape` when Escape is pressed anywhere on the page while the caller is shown. A key
 *  that an earlier handler has already taken (the hotkey capture's own Escape) is left alone. */
export function useEscape(onEscape: () => void) {
  const handler = useRef(onEscape);
  handler.current = onEscape;
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || e.isComposing) return;
      e.preventDefault();
      handler.current();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}

/** A centred panel over a dimmed backdrop; a click outside the panel or Escape closes it. */
export function Overlay(props: { onClose: () => void; children: ReactNode }) {
  useEscape(props.onClose);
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
