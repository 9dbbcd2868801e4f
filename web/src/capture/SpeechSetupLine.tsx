// The capture area's note that transcription cannot run yet, and what to do about it. Asked
// when it appears, when the resources arrive, and when the window is focused again (the user
// may have put the files in place meanwhile).
import { useEffect, useState } from "react";
import { listenEvent } from "../bridge";
import { call } from "../commands";
import { speechSetup, speechSetupLine } from "./speechSetup";

export function useSpeechSetupLine(): string | null {
  const [line, setLine] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    const ask = () =>
      call("speech_setup_status").then(
        (v) => live && setLine(speechSetupLine(speechSetup(v))),
        // A native side without the command: say nothing rather than something wrong.
        () => live && setLine(null),
      );
    void ask();
    const ready = listenEvent("whisper-ready", () => void ask());
    window.addEventListener("focus", ask);
    return () => {
      live = false;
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
