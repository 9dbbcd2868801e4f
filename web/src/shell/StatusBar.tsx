import type { DownloadProgress } from "../types";

export function downloadText(progress: DownloadProgress | null): string | null {
  if (!progress || progress.phase === "done" || progress.phase === "error") return null;
  if (progress.phase === "extract") return "Setting up speech model…";
  const pct = typeof progress.pct === "number" ? progress.pct : 0;
  return `Downloading speech model… ${pct}%`;
}

export function StatusBar(props: {
  statusMessage: string;
  modelDownload: DownloadProgress | null;
  recording: boolean;
  onDismiss: () => void;
}) {
  const download = downloadText(props.modelDownload);
  if (!props.statusMessage && !download) return null;
  return (
    <div className="statusbar" role="status">
      {props.statusMessage && <span className="status-text">{props.statusMessage}</span>}
      {download && <span className="status-download">{download}</span>}
      {props.statusMessage && !props.recording && (
        <button className="status-dismiss" title="Dismiss" onClick={props.onDismiss}>
          ×
        </button>
      )}
    </div>
  );
}
