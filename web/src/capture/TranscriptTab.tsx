// The call panel's transcript: read-only while it streams in, free to edit otherwise. Below it,
// the recordings still waiting for a transcript.
import { oneDecimal } from "./captureResult";
import { SpeechSetupLine } from "./SpeechSetupLine";
import type { KeptRecording } from "./useCapture";

/** A kept recording's card: what has no words yet, why it is kept, and (for one found at start)
 *  the call's whole length, its words being in the transcript already. */
export function keptText(k: KeptRecording): string {
  const whole = k.wholeSeconds !== undefined ? ` The call is ${oneDecimal(k.wholeSeconds)}s long.` : "";
  if (k.result.seconds > 0)
    return `🎧 ${oneDecimal(k.result.seconds)}s of audio without a transcript. ${k.reason}${whole}`;
  return `🎧 All of this call is in the transcript. ${k.reason}${whole}`;
}

export function TranscriptTab(props: {
  recording: boolean;
  finalising: boolean;
  transcript: string;
  onTranscript: (text: string) => void;
  kept: KeptRecording[];
  onRetry: (id: number) => void;
  /** Offered for recordings the native side keeps on disk; without it there is no Discard. */
  onDiscard?: (id: number) => void;
}) {
  return (
    <div className="panel transcript-panel">
      <div className="panel-head">
        <h3>{props.recording ? "Live transcript" : "Transcript"}</h3>
        {props.transcript !== "" && (
          <button className="panel-clear" title="Clear transcript" onClick={() => props.onTranscript("")}>
            Clear
          </button>
        )}
      </div>
      <SpeechSetupLine className="in-panel" />
      <textarea
        className="out sm transcript-edit"
        value={props.transcript}
        readOnly={props.recording}
        placeholder="— transcript streams in here as you capture — edit it freely before you fuse —"
        onChange={(e) => props.onTranscript(e.target.value)}
      />
      {props.kept.map((k) => (
        <div className="kept-recording" key={k.id}>
          <span className="kept-text">{keptText(k)}</span>
          {k.result.seconds > 0 && (
            <button
              className="btn ghost sm"
              disabled={props.recording || props.finalising}
              title="Transcribe the part of this recording that has no words yet, on this machine"
              onClick={() => props.onRetry(k.id)}
            >
              Retry
            </button>
          )}
          {props.onDiscard && k.recordingId !== undefined && (
            <button
              className="btn ghost sm"
              disabled={props.recording || props.finalising}
              title="Remove this recording and its audio for good"
              onClick={() => props.onDiscard?.(k.id)}
            >
              Discard
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
