import { badgeFace } from "./tempBadge";

export const TEMP_BADGE_TITLE =
  "Temp note — self-destructs when the timer runs out (any edit resets it; recoverable from trash for 30 days)";

export function TempNoteBadge({ expires }: { expires: number }) {
  const face = badgeFace(expires, Date.now());
  return (
    <span className={face.lit ? "note-temp-badge fuse-lit" : "note-temp-badge"} title={TEMP_BADGE_TITLE}>
      {face.text}
    </span>
  );
}
