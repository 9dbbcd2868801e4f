// The page-level side of the assistant: whether it is open, voice dictation through the capture
// commands, and committing a conversation into the call transcript.
import { useEffect, useRef, useState } from "react";
import { listenEvent } from "../bridge";
import { call } from "../commands";
import { useAppState } from "../shell/appState";
import { appendChunk, appendToTranscript } from "./assistantText";

export const COMMITTED = "Your conversation is in the Transcript — edit it if you like, then Fuse to clean notes.";

export function useAssistant(deps: {
  recording: boolean;
  /** A stopped recording's transcript is still being made. */
  finalising?: boolean;
  /** The consent rule for starting a capture: null when it may start, else the refusal. */
  startRefusal: () => string | null;
  setTranscript: (update: (t: string) => string) => void;
}) {
  const [assistantOpen, setAssistantOpen] = useState(false);
  const [dictating, setDictatingState] = useState(false);
  const [dictationBuffer, setDictationBuffer] = useState("");
  // Chunks are routed by this, never by rendered state, so no chunk follows a stale flag.
  const dictatingNow = useRef(false);
  const toggling = useRef(false);
  // Conversations committed while a meeting recording runs: the recording's own transcript
  // replaces the text when it stops, and these are put back after it.
  const committedDuringRecording = useRef<string[]>([]);
  const { setStatusMessage, openCallPanel } = useAppState();
  const d = useRef(deps);
  d.current = deps;

  const setDictating = (on: boolean) => {
    dictatingNow.current = on;
    setDictatingState(on);
  };

  useEffect(() => {
    const sub = listenEvent<string>("transcript-chunk", (e) => {
      if (!dictatingNow.current || typeof e.payload !== "string") return;
      const chunk = e.payload;
      setDictationBuffer((b) => appendChunk(b, chunk));
    });
    return () => void sub.then((cancel) => cancel());
  }, []);

  const toggleDictation = async () => {
    if (d.current.recording || toggling.current) return;
    toggling.current = true;
    try {
      if (dictatingNow.current) {
        let result: unknown = null;
        try {
          result = await call("stop_capture");
        } catch {
          result = null;
        }
        dictatingNow.current = false;
        const said =
          result && typeof result === "object" && typeof (result as { transcript?: unknown }).transcript === "string"
            ? ((result as { transcript: string }).transcript as string).trim()
            : "";
        if (said) setDictationBuffer(said);
        setDictating(false);
        return;
      }
      const refusal = d.current.startRefusal();
      if (refusal) {
        setStatusMessage(refusal);
        return;
      }
      setDictationBuffer("");
      setDictating(true);
      try {
        await call("start_capture");
      } catch {
        setDictating(false);
      }
    } finally {
      toggling.current = false;
    }
  };

  // Once a recording has stopped and its transcript is in, the conversations committed during
  // it go back after that transcript (which replaced the text they were added to).
  const finalising = deps.finalising ?? false;
  useEffect(() => {
    if (deps.recording || finalising || committedDuringRecording.current.length === 0) return;
    const pending = committedDuringRecording.current;
    committedDuringRecording.current = [];
    d.current.setTranscript((t) => pending.reduce((out, c) => (out.includes(c) ? out : appendToTranscript(out, c)), t));
  }, [deps.recording, finalising]);

  const commitToTranscript = async (text: string) => {
    const t = text.trim();
    if (!t) return;
    if (d.current.recording) committedDuringRecording.current.push(t);
    d.current.setTranscript((current) => appendToTranscript(current, t));
    setAssistantOpen(false);
    openCallPanel("transcript");
    setStatusMessage(COMMITTED);
  };

  return {
    assistantOpen,
    setAssistantOpen,
    dictating,
    dictatingNow,
    dictationBuffer,
    clearDictationBuffer: () => setDictationBuffer(""),
    toggleDictation,
    commitToTranscript,
  };
}

export type Assistant = ReturnType<typeof useAssistant>;
