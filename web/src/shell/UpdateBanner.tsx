import type { PendingUpdate } from "../types";
import { cleanReleaseNotes } from "./releaseNotes";

export function UpdateBanner(props: { update: PendingUpdate; installing: boolean; onInstall: () => void }) {
  const notes = cleanReleaseNotes(props.update.body);
  return (
    <div className="update-banner">
      <div className="update-row">
        <span>
          Quillary {props.update.version} is ready.{notes && " Here's what's in it:"}
        </span>
        <button className="btn sm primary" disabled={props.installing} onClick={props.onInstall}>
          {props.installing ? "Updating…" : "Restart to update"}
        </button>
      </div>
      {notes && <div className="update-notes">{notes}</div>}
    </div>
  );
}
