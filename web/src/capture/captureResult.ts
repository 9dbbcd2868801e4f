// The stop flow's decisions, apart from the page: how a chunk joins the transcript, how the
// elapsed time reads, and what a stop result leads to.

export interface CaptureResult {
  transcript: string;
  wav_base64: string;
  seconds: number;
  sample_count: number;
  mic_active: boolean;
}

/** Fewer samples than this is a capture of nothing worth transcribing. */
export const MIN_SAMPLES = 1000;

export const STARTED = "🎙️ Capturing — the transcript streams in live as you go. Talk / play audio, then Stop.";
/** The start's status when no speech program is set up: nothing streams in while recording. */
export const STARTED_WITHOUT_LIVE =
  "🎙️ Capturing — the transcript is made when you stop. Talk / play audio, then Stop.";
export const FINALISING = "Finalising — transcribing the last chunk…";
export const ALMOST_NO_AUDIO = "⚠️ Almost no audio captured — was anything playing / were you speaking?";
export const STOP_DICTATION_FIRST = "Stop voice dictation in the Assistant first.";

/** A stop answer as the page reads it: a field of the wrong kind counts as absent. */
export function captureResult(value: unknown): CaptureResult {
  const v = typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
  const num = (x: unknown) => (typeof x === "number" && Number.isFinite(x) ? x : 0);
  return {
    transcript: typeof v.transcript === "string" ? v.transcript : "",
    wav_base64: typeof v.wav_base64 === "string" ? v.wav_base64 : "",
    seconds: num(v.seconds),
    sample_count: num(v.sample_count),
    mic_active: v.mic_active === true,
  };
}

/** A chunk joins the transcript after one blank, untrimmed; into an empty transcript it is
 *  taken as it is. */
export function appendChunk(transcript: string, chunk: string): string {
  return transcript === "" ? chunk : `${transcript} ${chunk}`;
}

/** Minutes (at least two digits) and seconds: 61 → "01:01", 6000 → "100:00". */
export function formatElapsed(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  return `${String(minutes).padStart(2, "0")}:${String(seconds % 60).padStart(2, "0")}`;
}

export function captureModeText(micActive: boolean): string {
  return micActive ? "mic + system" : "system only (no mic)";
}

/** Seconds with one decimal, as the status lines write them. */
export const oneDecimal = (seconds: number) => seconds.toFixed(1);

/** The minutes a time-log offer is made for, or null under two minutes (halves round up). */
export function timeLogMinutes(seconds: number): number | null {
  const minutes = Math.floor(seconds / 60 + 0.5);
  return minutes >= 2 ? minutes : null;
}

export type StopOutcome =
  | { kind: "transcript"; transcript: string; status: string }
  | { kind: "no-audio"; status: string }
  | { kind: "fallback" };

/** What a stop result leads to: its own transcript, the almost-no-audio notice, or the
 *  transcription inside the page. */
export function stopOutcome(result: CaptureResult): StopOutcome {
  const transcript = result.transcript.trim();
  if (transcript !== "") {
    return {
      kind: "transcript",
      transcript,
      status: `✅ ${captureModeText(result.mic_active)} · native on-device Whisper, streamed live. Nothing left this machine.`,
    };
  }
  if (result.sample_count < MIN_SAMPLES) return { kind: "no-audio", status: ALMOST_NO_AUDIO };
  return { kind: "fallback" };
}

/** The native copy a stop answer names, kept because the recording came back without text. */
export function keptRecordingId(value: unknown): string | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const id = (value as Record<string, unknown>).recording_id;
  return typeof id === "string" && id !== "" ? id : undefined;
}

export interface RecoveredRecording {
  id: string;
  result: CaptureResult;
  /** The call's whole length in seconds (result.seconds is the part without words). */
  wholeSeconds: number;
  /** Stopped as usual, rather than interrupted by a crash or a kill. */
  stopped: boolean;
}

/** The list_recovered_recordings answer as the page reads it; items it cannot read are left out.
 *  "seconds" is the audio still without text, "whole_seconds" the call's length, "transcript"
 *  what its live chunks gave. */
export function recoveredRecordings(value: unknown): RecoveredRecording[] {
  if (!Array.isArray(value)) return [];
  const out: RecoveredRecording[] = [];
  for (const item of value) {
    if (typeof item !== "object" || item === null) continue;
    const id = (item as Record<string, unknown>).id;
    if (typeof id !== "string" || id === "") continue;
    const r = captureResult(item);
    const whole = (item as Record<string, unknown>).whole_seconds;
    out.push({
      id,
      result: { ...r, wav_base64: "" },
      wholeSeconds: typeof whole === "number" && Number.isFinite(whole) ? Math.max(whole, r.seconds) : r.seconds,
      stopped: (item as Record<string, unknown>).stopped === true,
    });
  }
  return out;
}
