// Ctrl+Shift+F fuses and Ctrl+Shift+D sends, wherever the focus is.
import { useEffect, useRef } from "react";
import { useAppState } from "../shell/appState";
import { canUseOnline } from "../types";

export interface CallShortcutOptions {
  /** Runs the fuse when it may run now; the handler decides nothing else. */
  fuse: { busy: () => boolean; ready: () => boolean; run: () => void };
  send: { busy: () => boolean; ready: () => boolean; run: () => void };
}

/** Which action a key press asks for, or null. Other modifiers are not looked at. */
export function callShortcut(e: Pick<KeyboardEvent, "ctrlKey" | "shiftKey" | "key">): "fuse" | "send" | null {
  if (!e.ctrlKey || !e.shiftKey) return null;
  const key = e.key.toLowerCase();
  return key === "f" ? "fuse" : key === "d" ? "send" : null;
}

export function useCallShortcuts(options: CallShortcutOptions) {
  const { authStatus, promptSignIn } = useAppState();
  const now = { ...options, online: canUseOnline(authStatus) };
  const opts = useRef(now);
  opts.current = now;
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      const which = callShortcut(e);
      if (!which) return;
      e.preventDefault();
      const o = opts.current;
      if (!o.online) {
        promptSignIn(which === "fuse" ? "Fusing notes" : "Sending to Lumenfold");
        return;
      }
      const action = which === "fuse" ? o.fuse : o.send;
      if (!action.busy() && action.ready()) action.run();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [promptSignIn]);
}
