// The meeting recorder as the page runs it: start and stop through the native capture
// commands, the transcript that the chunk events fill, the elapsed time, and the recordings
// that came back without text and could not be transcribed here either.
import { call } from "../commands";
import { useEffect, useRef, useState } from "react";
import { listenEvent } from "../bridge";
import { consentRefusal, type ConsentRule } from "../consent/consentRules";
import { useAppState } from "../shell/appState";
import type { StatusVoice } from "../shell/statusLine";
import {
  FINALISING,
  keptRecordingId,
  recoveredRecordings,
  STARTED,
  STARTED_WITHOUT_LIVE,
  STOP_DICTATION_FIRST,
  appendChunk,
  captureResult,
  stopOutcome,
  timeLogMinutes,
  type CaptureResult,
} from "./captureResult";
import { speechSetup } from "./speechSetup";
import { webWhisperFallback } from "./webWhisperFallback";

/** A recording that is held until it has been transcribed, so nothing recorded is lost. */
export interface KeptRecording {
  id: number;
  result: CaptureResult;
  /** Why it is kept: the last failure, shown beside it. */
  reason: string;
  /** The native side's copy on disk, when it keeps one: removed once the text is in. */
  recordingId?: string;
  /** Found at start from a recording that was never stopped: its audio is still on disk, and
   *  the text its live chunks gave goes before the new text. */
  recovered?: boolean;
  /** A recording found at start: the call's whole length, and whether it was stopped. */
  wholeSeconds?: number;
  stopped?: boolean;
  /** What of this recording's text the transcript already holds (its live chunks'), so that a
   *  retry adds only what is new. */
  shown?: string;
  /** The notebook the recording was made in; none for one found at start. */
  notebook?: string;
}

export const INTERRUPTED_REASON = "It was interrupted before it was stopped.";
export const STOPPED_REASON = "It was stopped.";
export const RECOVERED_STATUS =
  "🎧 A recording that was interrupted has been kept — Retry transcribes it, Discard removes it.";
export const KEPT_STATUS =
  "🎧 A recording has been kept — Retry transcribes what has no words yet, Discard removes it.";
const recoveredStatus = (allStopped: boolean) => (allStopped ? KEPT_STATUS : RECOVERED_STATUS);

export interface CaptureOptions {
  jurisdiction: ConsentRule;
  consentConfirmed: boolean;
  /** The assistant's dictation: while it runs, chunks are its own and a capture cannot start. */
  dictating?: () => boolean;
  onDictationChunk?: (text: string) => void;
  /** Offered after a capture of two minutes or more. */
  offerTimeLog?: (minutes: number) => void;
  /** The notebook open now ("demo", "local" or the account's address). */
  notebook?: () => string;
}

/** The kept recordings a notebook shows: those made in it, and those found at start, which
 *  belong to the notebook open then; the demo shows none. */
export function keptIn(kept: KeptRecording[], notebook: string): KeptRecording[] {
  if (notebook === "demo") return [];
  return kept.filter((k) => k.notebook === undefined || k.notebook === notebook);
}

export function useCapture(options: CaptureOptions) {
  const { setStatusMessage, beginAction, openCallPanel } = useAppState();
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

  const keep = (result: CaptureResult, reason: string, recordingId?: string, more: Partial<KeptRecording> = {}) =>
    setKept((list) =>
      recordingId !== undefined && list.some((k) => k.recordingId === recordingId)
        ? list
        : [
            ...list,
            {
              id: nextKeptId.current++,
              result,
              reason,
              recordingId,
              shown: result.transcript.trim(),
              notebook: more.recovered ? undefined : opts.current.notebook?.(),
              ...more,
            },
          ],
    );
  // The native copy is removed once its text is in; a failure only leaves it for the next start.
  const forget = (recordingId: string | undefined) => {
    if (recordingId === undefined) return;
    call("discard_recovered_recording", { id: recordingId }).catch(() => {});
  };
  // Words the page transcribed itself are held nowhere but here, so the call's audio stays on
  // disk, offered again after a close or a crash, until the next start: there the transcript is
  // emptied and the user is done with the call.
  const doneAtNextStart = useRef<string[]>([]);
  const forgetAtNextStart = (recordingId: string | undefined) => {
    if (recordingId !== undefined) doneAtNextStart.current.push(recordingId);
  };

  const startListening = async () => {
    const o = opts.current;
    if (now.current.finalising) return;
    const status = beginAction();
    if (o.dictating?.()) {
      status.say(STOP_DICTATION_FIRST);
      return;
    }
    const refusal = consentRefusal(o.jurisdiction, o.consentConfirmed);
    if (refusal) {
      status.say(refusal);
      return;
    }
    try {
      await call("start_capture");
    } catch (error) {
      status.fail(error);
      return;
    }
    setTranscript("");
    for (const id of doneAtNextStart.current.splice(0)) forget(id);
    // Calls found at start whose words are all in are done with now: the native side has
    // removed them with this start.
    setKept((list) => list.filter((k) => !(k.recovered && k.result.seconds === 0)));
    openCallPanel("transcript");
    setRecording(true);
    status.say((await liveTranscription()) ? STARTED : STARTED_WITHOUT_LIVE);
  };

  /** Whether the chunks stream in while recording: the speech program and its model are there. */
  const liveTranscription = async () => {
    try {
      const setup = speechSetup(await call("speech_setup_status"));
      return setup === null || (setup.programFound && setup.modelFound);
    } catch {
      return true;
    }
  };

  // A failure here is said in the status row unless the user has done something since; the
  // recording is then kept in the Transcript tab, which says it could not be transcribed.
  const transcribeInPage = async (result: CaptureResult, status: StatusVoice): Promise<string | null> => {
    try {
      return await webWhisperFallback(result, status.say);
    } catch (error) {
      status.fail(error);
      return null;
    }
  };

  const stopListening = async () => {
    setRecording(false);
    setFinalising(true);
    const status = beginAction();
    status.say(FINALISING);
    let result: CaptureResult;
    let answer: unknown;
    try {
      answer = await call("stop_capture");
      result = captureResult(answer);
    } catch (error) {
      status.fail(error);
      setFinalising(false);
      return;
    }
    const minutes = timeLogMinutes(result.seconds);
    if (minutes !== null) opts.current.offerTimeLog?.(minutes);

    const recordingId = keptRecordingId(answer);
    const outcome = stopOutcome(result);
    if (outcome.kind === "transcript") {
      setTranscript(outcome.transcript);
      status.say(outcome.status);
      // Live chunks that the speech program failed on come back as audio beside the text;
      // they wait here for the page to transcribe them rather than vanish.
      // Otherwise the call stays on disk until the next start, so a crash or a close loses nothing.
      if (result.wav_base64 !== "") keep(result, "Part of the call could not be transcribed live.", recordingId);
    } else if (outcome.kind === "no-audio") {
      status.say(outcome.status);
      forget(recordingId);
    } else {
      const text = await transcribeInPage(result, status);
      if (text !== null) {
        setTranscript(text);
        forgetAtNextStart(recordingId);
      } else keep(result, "The recording could not be transcribed in the page.", recordingId);
    }
    setFinalising(false);
  };

  const takeText = (text: string) => setTranscript((t) => (t.trim() === "" ? text : `${t}\n\n${text}`));
  const drop = (id: number) => setKept((list) => list.filter((k) => k.id !== id));

  /** Transcribes a kept recording again; its text joins the transcript after a blank line. A
   *  recording whose copy the native side keeps on disk is transcribed by the speech program
   *  first (it may have been set up since), and in the page only when that gives no text. */
  const retryKept = async (id: number) => {
    const item = kept.find((k) => k.id === id);
    if (!item || now.current.finalising || now.current.recording) return;
    setFinalising(true);
    const status = beginAction();
    let result = item.result;
    let before = "";
    if (item.recordingId !== undefined) {
      status.say(
        item.recovered && !item.stopped
          ? "Transcribing the interrupted recording…"
          : "Transcribing the kept recording…",
      );
      let native: CaptureResult | null = null;
      try {
        native = captureResult(await call("transcribe_recovered_recording", { id: item.recordingId }));
      } catch (error) {
        // An interrupted recording's audio is only on disk; a stop's is also here, for the page.
        if (item.recovered) {
          status.fail(error);
          setFinalising(false);
          return;
        }
      }
      if (native) {
        result = native;
        // The answer starts with the live chunks' text, which the transcript may hold already.
        const shown = item.shown ?? "";
        const all = result.transcript.trim();
        const fresh = shown !== "" && all.startsWith(shown) ? all.slice(shown.length).trim() : all;
        if (result.wav_base64 === "") {
          // The native program transcribed it and removed its copy.
          drop(id);
          if (fresh !== "") takeText(fresh);
          status.say(
            item.recovered && !item.stopped
              ? `✅ The interrupted recording is transcribed. Nothing left this machine.`
              : `✅ The kept recording is transcribed. Nothing left this machine.`,
          );
          setFinalising(false);
          return;
        }
        before = fresh;
        const answer = result;
        setKept((list) => list.map((k) => (k.id === id ? { ...k, result: answer, recovered: false, shown: all } : k)));
      }
    }
    const text = await transcribeInPage(result, status);
    if (text !== null) {
      drop(id);
      takeText(before === "" ? text : `${before} ${text}`);
      forgetAtNextStart(item.recordingId);
    } else if (before !== "") {
      // The live chunks' text is not held back by the audio that still waits.
      takeText(before);
      setKept((list) => list.map((k) => (k.id === id ? { ...k, result: { ...result, transcript: "" } } : k)));
    }
    setFinalising(false);
  };

  /** Removes a kept recording, and its copy on disk, at the user's word. */
  const discardKept = async (id: number) => {
    const item = kept.find((k) => k.id === id);
    if (!item || now.current.finalising) return;
    if (item.recordingId !== undefined) {
      const status = beginAction();
      try {
        await call("discard_recovered_recording", { id: item.recordingId });
      } catch (error) {
        status.fail(error);
        return;
      }
    }
    drop(id);
  };

  // Recordings that a crash or a kill interrupted are offered once the page is up; the disk
  // trouble of a running recording is said in the status line.
  useEffect(() => {
    let live = true;
    const status = beginAction();
    call("list_recovered_recordings")
      .then((value) => {
        if (!live) return;
        const found = recoveredRecordings(value);
        // The words already transcribed go into the transcript at once; the card says what is left.
        const words = found.map((r) => r.result.transcript.trim()).filter((t) => t !== "");
        if (words.length > 0) setTranscript((t) => [t.trim(), ...words].filter((x) => x !== "").join("\n\n"));
        for (const r of found)
          keep(r.result, r.stopped ? STOPPED_REASON : INTERRUPTED_REASON, r.id, {
            recovered: true,
            wholeSeconds: r.wholeSeconds,
            stopped: r.stopped,
          });
        if (found.some((r) => r.result.seconds > 0)) {
          openCallPanel("transcript");
          status.say(recoveredStatus(found.every((r) => r.stopped)));
        } else if (found.length > 0) openCallPanel("transcript");
      })
      .catch(() => {});
    const subscription = listenEvent<unknown>("capture-spool-failed", (e) => {
      if (typeof e.payload === "string") setStatusMessage(`⚠️ ${e.payload}`);
    });
    return () => {
      live = false;
      void subscription.then((cancel) => cancel());
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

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
    discardKept,
    startListening,
    stopListening,
    /** The flag as it is now, for handlers that run between renders. */
    isRecording: () => now.current.recording,
  };
}

export type Capture = ReturnType<typeof useCapture>;
