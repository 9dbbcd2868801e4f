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
        // Two elements rather than one relabelled: under a pointer that rests where it clicked
        // Start, the web view takes the tooltip afresh from a new element, not from a changed title.
        <button
          key="stop"
          className="btn stop"
          data-hold="Start listening"
          title={`Stop listening (${props.listenHotkey})`}
          onClick={props.onStop}
        >
          Stop listening
        </button>
      ) : (
        <button
          key="start"
          className="btn primary"
          data-hold="Start listening"
          disabled={props.finalising || !allowed}
          title={allowed ? `Start listening (${props.listenHotkey})` : consentTooltip(props.jurisdiction)}
          onClick={props.onStart}
        >
          {props.finalising ? "Working…" : "Start listening"}
        </button>
      )}
      {/* The place beside the button is held at the lock hint's width whether or not the hint
          shows, so the button stays where it is when the consent rule changes. */}
      <span className="capture-aside">
        <span className="capture-aside-hold" aria-hidden="true">
          {CONSENT_LOCK_HINT}
        </span>
        {props.recording && (
          <span className="timer">
            <span className="rec-dot" /> {formatElapsed(props.elapsedSeconds)}
          </span>
        )}
        {!props.recording && !allowed && <span className="consent-lock">{CONSENT_LOCK_HINT}</span>}
      </span>
    </div>
  );
}
