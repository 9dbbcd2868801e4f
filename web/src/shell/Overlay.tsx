import { useEffect, useRef, type ReactNode } from "react";

// How many things that Escape closes (dialogs, menus) are shown right now.
let escapeClosable = 0;

/** Whether a dialog or a menu that Escape closes is shown: a text box's own use of Escape (the
 *  search box clearing itself) gives way to it. */
export function escapeClosesSomething(): boolean {
  return escapeClosable > 0;
}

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
    escapeClosable += 1;
    window.addEventListener("keydown", onKeyDown);
    return () => {
      escapeClosable -= 1;
      window.removeEventListener("keydown", onKeyDown);
    };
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
