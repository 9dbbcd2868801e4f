import { useState } from "react";
import { SpeechSetupLine } from "../capture/SpeechSetupLine";
import type { DownloadProgress } from "../types";

export function downloadText(progress: DownloadProgress | null): string | null {
  if (!progress || progress.phase === "done" || progress.phase === "error") return null;
  if (progress.phase === "extract") return "Setting up speech model…";
  const pct = typeof progress.pct === "number" ? progress.pct : 0;
  return `Downloading speech model… ${pct}%`;
}

// The status row keeps its place and its height whether or not it has something to say, so a
// message never pushes the window's content down under the pointer. A message longer than the
// row is cut with an ellipsis; a click on it shows it whole, over the rows below.
export function StatusBar(props: {
  statusMessage: string;
  modelDownload: DownloadProgress | null;
  recording: boolean;
  onDismiss: () => void;
}) {
  const [expanded, setExpanded] = useState<string | null>(null);
  const download = downloadText(props.modelDownload);
  const idle = !props.statusMessage && !download;
  const open = expanded !== null && expanded === props.statusMessage;
  return (
    <div className={idle ? "statusbar idle" : "statusbar"} role="status">
      {props.statusMessage && (
        <span
          className={open ? "status-text open" : "status-text"}
          title={props.statusMessage}
          onClick={() => setExpanded(open ? null : props.statusMessage)}
        >
          {props.statusMessage}
        </span>
      )}
      {download && <span className="status-download">{download}</span>}
      {idle && <SpeechSetupLine />}
      {props.statusMessage && !props.recording && (
        <button className="status-dismiss" title="Dismiss" onClick={props.onDismiss}>
          ×
        </button>
      )}
    </div>
  );
}
