// The meeting recorder as the page runs it: start and stop through the native capture
// commands, the transcript that the chunk events fill, the elapsed time, and the recordings
// that came back without text and could not be transcribed here either.
import { useEffect, useRef, useState } from "react";
import { errorText, invoke, listenEvent } from "../bridge";
import { consentRefusal, type ConsentRule } from "../consent/consentRules";
import { useAppState } from "../shell/appState";
import {
  FINALISING,
  STARTED,
  STOP_DICTATION_FIRST,
  appendChunk,
  captureResult,
  stopOutcome,
  timeLogMinutes,
  type CaptureResult,
} from "./captureResult";
import { webWhisperFallback } from "./webWhisperFallback";

/** A recording that is held until it has been transcribed, so nothing recorded is lost. */
export interface KeptRecording {
  id: number;
  result: CaptureResult;
  /** Why it is kept: the last failure, shown beside it. */
  reason: string;
}

export interface CaptureOptions {
  jurisdiction: ConsentRule;
  consentConfirmed: boolean;
  /** The assistant's dictation: while it runs, chunks are its own and a capture cannot start. */
  dictating?: () => boolean;
  onDictationChunk?: (text: string) => void;
  /** Offered after a capture of two minutes or more. */
  offerTimeLog?: (minutes: number) => void;
}

export function useCapture(options: CaptureOptions) {
  const { setStatusMessage, openCallPanel } = useAppState();
  const [recording, setRecordingState] = useState(false);
  const [finalising, setFinalisingState] = useState(false);
  const [elapsedSeconds, setElapsedSeconds] = useState(0);
  const [transcript, setTranscript] = useState("");
  const [kept, setKept] = useState<KeptRecording[]>([]);

  // Buttons, the hotkey and the chunk listener act on the values of this moment, not of the
  // last render.
  const now = useRef({ recording: false, finalising: false });
  const opts = useRef(options);
  opts.current = options;
  const nextKeptId = useRef(1);

  const setRecording = (on: boolean) => {
    now.current.recording = on;
    setRecordingState(on);
  };
  const setFinalising = (on: boolean) => {
    now.current.finalising = on;
    setFinalisingState(on);
  };
  const status = (text: string) => setStatusMessage(text);

  const keep = (result: CaptureResult, reason: string) =>
    setKept((list) => [...list, { id: nextKeptId.current++, result, reason }]);

  const startListening = async () => {
    const o = opts.current;
    if (now.current.finalising) return;
    if (o.dictating?.()) {
      status(STOP_DICTATION_FIRST);
      return;
    }
    const refusal = consentRefusal(o.jurisdiction, o.consentConfirmed);
    if (refusal) {
      status(refusal);
      return;
    }
    try {
      await invoke("start_capture");
    } catch (error) {
      status(`❌ ${errorText(error)}`);
      return;
    }
    setTranscript("");
    openCallPanel("transcript");
    setRecording(true);
    status(STARTED);
  };

  const transcribeInPage = async (result: CaptureResult): Promise<string | null> => {
    try {
      return await webWhisperFallback(result, status);
    } catch (error) {
      const why = errorText(error);
      status(`❌ ${why}`);
      return null;
    }
  };

  const stopListening = async () => {
    setRecording(false);
    setFinalising(true);
    status(FINALISING);
    let result: CaptureResult;
    try {
      result = captureResult(await invoke("stop_capture"));
    } catch (error) {
      status(`❌ ${errorText(error)}`);
      setFinalising(false);
      return;
    }
    const minutes = timeLogMinutes(result.seconds);
    if (minutes !== null) opts.current.offerTimeLog?.(minutes);

    const outcome = stopOutcome(result);
    if (outcome.kind === "transcript") {
      setTranscript(outcome.transcript);
      status(outcome.status);
      // Live chunks that the speech program failed on come back as audio beside the text;
      // they wait here for the page to transcribe them rather than vanish.
      if (result.wav_base64 !== "") keep(result, "Part of the call could not be transcribed live.");
    } else if (outcome.kind === "no-audio") {
      status(outcome.status);
    } else {
      const text = await transcribeInPage(result);
      if (text !== null) setTranscript(text);
      else keep(result, "The recording could not be transcribed in the page.");
    }
    setFinalising(false);
  };

  /** Transcribes a kept recording again; its text joins the transcript after a blank line. */
  const retryKept = async (id: number) => {
    const item = kept.find((k) => k.id === id);
    if (!item || now.current.finalising || now.current.recording) return;
    setFinalising(true);
    const text = await transcribeInPage(item.result);
    if (text !== null) {
      setKept((list) => list.filter((k) => k.id !== id));
      setTranscript((t) => (t.trim() === "" ? text : `${t}\n\n${text}`));
    }
    setFinalising(false);
  };

  // The chunk listener lives as long as the page and takes late chunks too.
  useEffect(() => {
    const subscription = listenEvent<unknown>("transcript-chunk", (e) => {
      if (typeof e.payload !== "string") return;
      const chunk = e.payload;
      const o = opts.current;
      if (o.dictating?.()) o.onDictationChunk?.(chunk);
      else setTranscript((t) => appendChunk(t, chunk));
    });
    return () => void subscription.then((cancel) => cancel());
  }, []);

  // The elapsed time counts timer ticks while recording and is back at zero after.
  useEffect(() => {
    if (!recording) return;
    const timer = window.setInterval(() => setElapsedSeconds((s) => s + 1), 1000);
    return () => {
      window.clearInterval(timer);
      setElapsedSeconds(0);
    };
  }, [recording]);

  return {
    recording,
    finalising,
    elapsedSeconds,
    transcript,
    setTranscript,
    kept,
    retryKept,
    startListening,
    stopListening,
    /** The flag as it is now, for handlers that run between renders. */
    isRecording: () => now.current.recording,
  };
}

export type Capture = ReturnType<typeof useCapture>;
