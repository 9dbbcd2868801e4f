// The call panel's transcript: read-only while it streams in, free to edit otherwise. Below it,
// the recordings still waiting for a transcript.
import { oneDecimal } from "./captureResult";
import { SpeechSetupLine } from "./SpeechSetupLine";
import type { KeptRecording } from "./useCapture";

export function TranscriptTab(props: {
  recording: boolean;
  finalising: boolean;
  transcript: string;
  onTranscript: (text: string) => void;
  kept: KeptRecording[];
  onRetry: (id: number) => void;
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
          <span className="kept-text">
            🎧 {oneDecimal(k.result.seconds)}s of audio without a transcript. {k.reason}
          </span>
          <button
            className="btn ghost sm"
            disabled={props.recording || props.finalising}
            title="Transcribe this recording on this machine"
            onClick={() => props.onRetry(k.id)}
          >
            Retry
          </button>
        </div>
      ))}
    </div>
  );
}
