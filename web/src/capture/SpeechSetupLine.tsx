// The capture area's note that transcription cannot run yet, and what to do about it. Asked
// when it appears, when the resources arrive, when the window is focused again, and every few
// seconds while it shows (the user may be putting the files in place meanwhile).
import { call } from "../commands";
import { useEffect, useRef, useState } from "react";
import { listenEvent } from "../bridge";
import { speechSetup, speechSetupLine } from "./speechSetup";

/** How often the line looks again while it shows. */
export const SPEECH_SETUP_POLL_MS = 5000;

export function useSpeechSetupLine(): string | null {
  const [line, setLineState] = useState<string | null>(null);
  const showing = useRef(false);
  useEffect(() => {
    let live = true;
    const setLine = (text: string | null) => {
      showing.current = text !== null;
      setLineState(text);
    };
    const ask = () =>
      call("speech_setup_status").then(
        (v) => live && setLine(speechSetupLine(speechSetup(v))),
        // A native side without the command: say nothing rather than something wrong.
        () => live && setLine(null),
      );
    void ask();
    const ready = listenEvent("whisper-ready", () => void ask());
    window.addEventListener("focus", ask);
    const poll = window.setInterval(() => {
      if (showing.current) void ask();
    }, SPEECH_SETUP_POLL_MS);
    return () => {
      live = false;
      window.clearInterval(poll);
      window.removeEventListener("focus", ask);
      void ready.then((cancel) => cancel());
    };
  }, []);
  return line;
}

export function SpeechSetupLine(props: { className?: string }) {
  const line = useSpeechSetupLine();
  if (!line) return null;
  return (
    <span className={props.className ? `speech-setup ${props.className}` : "speech-setup"} title={line}>
      {line}
    </span>
  );
}
