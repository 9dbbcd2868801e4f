// The two global hotkeys as shown, and their capture from one key press.
import { useEffect, useRef, useState } from "react";
import { invoke } from "../bridge";
import { useAppState } from "../shell/appState";
import { captureStep, shownHotkey } from "./accelerator";

export type HotkeyTarget = "listen" | "temp";

export function useHotkeys() {
  const { beginAction, reportFailure } = useAppState();
  const [listenHotkey, setListenHotkey] = useState("Ctrl+Alt+L");
  const [tempHotkey, setTempHotkey] = useState("Ctrl+Alt+T");
  const [captureTarget, setCaptureTargetState] = useState<HotkeyTarget | null>(null);
  const targetRef = useRef<HotkeyTarget | null>(null);

  const setCaptureTarget = (target: HotkeyTarget | null) => {
    targetRef.current = target;
    setCaptureTargetState(target);
  };

  const loadHotkeys = () => {
    invoke("get_hotkey").then(
      (v) => typeof v === "string" && setListenHotkey(shownHotkey(v)),
      () => {},
    );
    invoke("get_temp_hotkey").then(
      (v) => typeof v === "string" && setTempHotkey(shownHotkey(v)),
      () => {},
    );
  };

  /** The capture listener: installed once, ahead of every other key handler. */
  const installCapture = () => {
    const onKeyDown = (e: KeyboardEvent) => {
      const target = targetRef.current;
      if (!target) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      const step = captureStep(e);
      if (step.kind === "wait") return;
      setCaptureTarget(null);
      if (step.kind === "cancel") return;
      if (step.kind === "refuse") {
        reportFailure(step.message, "hotkey: ");
        return;
      }
      const shortcut = step.accelerator;
      const temp = target === "temp";
      // The desktop may take its time (its own dialog on Wayland); the answer is said as the
      // word of this key press.
      const status = beginAction();
      invoke(temp ? "set_temp_hotkey" : "set_hotkey", { shortcut })
        // The desktop may have let the user pick other keys in its own dialog (Wayland): what
        // the program stored is the shortcut now.
        .then(() =>
          invoke(temp ? "get_temp_hotkey" : "get_hotkey").then(
            (v) => (typeof v === "string" ? shownHotkey(v) : shortcut),
            () => shortcut,
          ),
        )
        .then(
          (bound) => {
            if (temp) setTempHotkey(bound);
            else setListenHotkey(bound);
            status.say(`${temp ? "Temp-note hotkey" : "Global hotkey"} set to ${bound}`);
          },
          (error) => status.fail(error, "hotkey: "),
        );
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  };

  useEffect(() => () => setCaptureTarget(null), []);

  return { listenHotkey, tempHotkey, captureTarget, setCaptureTarget, loadHotkeys, installCapture };
}

export type Hotkeys = ReturnType<typeof useHotkeys>;
