// The middle of the top bar: start or stop, the elapsed time, and the consent lock hint.
import { CONSENT_LOCK_HINT, canStartRecording, consentTooltip, type ConsentRule } from "../consent/consentRules";
import { formatElapsed } from "./captureResult";

export function CaptureControls(props: {
  recording: boolean;
  finalising: boolean;
  elapsedSeconds: number;
  listenHotkey: string;
  jurisdiction: ConsentRule;
  consentConfirmed: boolean;
  onStart: () => void;
  onStop: () => void;
}) {
  const allowed = canStartRecording(props.jurisdiction, props.consentConfirmed);
  return (
    <div className="capture-controls">
      {props.recording ? (
        <button className="btn stop" title={`Stop listening (${props.listenHotkey})`} onClick={props.onStop}>
          Stop listening
        </button>
      ) : (
        <button
          className="btn primary"
          disabled={props.finalising || !allowed}
          title={allowed ? `Start listening (${props.listenHotkey})` : consentTooltip(props.jurisdiction)}
          onClick={props.onStart}
        >
          {props.finalising ? "Working…" : "Start listening"}
        </button>
      )}
      {props.recording && (
        <span className="timer">
          <span className="rec-dot" /> {formatElapsed(props.elapsedSeconds)}
        </span>
      )}
      {!props.recording && !allowed && <span className="consent-lock">{CONSENT_LOCK_HINT}</span>}
    </div>
  );
}
