// Turning one key press into a global-hotkey accelerator such as "Ctrl+Alt+K".

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta", "AltGraph", "OS"]);

export const HOTKEY_NEEDS_MODIFIER =
  "a global hotkey needs Ctrl, Alt or Super, or it would swallow that key in every program.";

/** The accelerator for a key press, or null for a modifier key pressed alone. */
export function acceleratorFromKeydown(e: KeyPress): string | null {
  if (MODIFIER_KEYS.has(e.key)) return null;
  const parts: string[] = [];
  if (e.ctrlKey) parts.push("Ctrl");
  if (e.altKey) parts.push("Alt");
  if (e.shiftKey) parts.push("Shift");
  if (e.metaKey) parts.push("Super");
  // The space bar's name is a blank, which would vanish from "Ctrl+ " when parsed.
  const key = e.key === " " ? "Space" : e.key.length === 1 ? e.key.toUpperCase() : e.key;
  parts.push(key);
  return parts.join("+");
}

export type CaptureStep =
  { kind: "wait" } | { kind: "cancel" } | { kind: "refuse"; message: string } | { kind: "set"; accelerator: string };

/** What one key press does to an armed hotkey capture. */
export function captureStep(e: KeyPress): CaptureStep {
  const accelerator = acceleratorFromKeydown(e);
  if (accelerator === null) return { kind: "wait" };
  if (e.key === "Escape" && !e.ctrlKey && !e.altKey && !e.shiftKey && !e.metaKey) return { kind: "cancel" };
  if (!e.ctrlKey && !e.altKey && !e.metaKey) return { kind: "refuse", message: HOTKEY_NEEDS_MODIFIER };
  return { kind: "set", accelerator };
}

/** The hotkey as the native side stores it, in the form the page shows. */
export function shownHotkey(stored: string): string {
  return stored.replace("CmdOrCtrl", "Ctrl");
}
