import { useAppState } from "../shell/appState";
import { useNativeEvent } from "../useNativeEvent";

/** The native side's word that a save found the stored copy of a note damaged: the damaged
 *  file was kept aside under another name and the edit was stored. Told once per file. */
export const NOTE_KEPT_ASIDE_EVENT = "note-kept-aside";

export function keptAsideText(payload: unknown): string | null {
  const keptAs = (payload as { keptAs?: unknown } | null)?.keptAs;
  if (typeof keptAs !== "string" || keptAs === "") return null;
  return (
    "⚠️ The stored copy of this note could not be read. " + `It was kept aside as ${keptAs}, and your edit is saved.`
  );
}

/** Puts the event's text in the status line. */
export function useKeptAsideNotice(): void {
  const { setStatusMessage } = useAppState();
  useNativeEvent(NOTE_KEPT_ASIDE_EVENT, (e) => {
    const text = keptAsideText(e.payload);
    if (text) setStatusMessage(text);
  });
}
