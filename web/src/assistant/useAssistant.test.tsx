// @vitest-environment jsdom
// A conversation committed while a meeting recording runs must survive the recording's stop,
// which replaces the transcript with what was recorded.
import { act, useState } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useAssistant, type Assistant } from "./useAssistant";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let ipcCalls: string[];
let emit: (payload: unknown) => void;
let captureAnswers: Record<string, () => unknown>;
let refusal: string | null;
let status: string;
let root: ReturnType<typeof createRoot>;
let api: { assistant: Assistant; transcript: string; setTranscript: (t: string) => void };

function Harness(props: { recording: boolean; finalising: boolean }) {
  const [transcript, setTranscript] = useState("");
  const assistant = useAssistant({
    recording: props.recording,
    finalising: props.finalising,
    startRefusal: () => refusal,
    setTranscript,
    showTranscript: () => {},
    setStatusMessage: (t) => (status = t),
  });
  api = { assistant, transcript, setTranscript };
  return null;
}

beforeEach(() => {
  ipcCalls = [];
  captureAnswers = {};
  refusal = null;
  status = "";
  let handler: (m: unknown) => void = () => {};
  emit = (payload) => handler({ event: "transcript-chunk", id: 1, payload });
  (globalThis as { __QUILLARY_IPC__?: unknown }).__QUILLARY_IPC__ = {
    invoke: async (cmd: string) => {
      ipcCalls.push(cmd);
      if (cmd === "plugin:event|listen") return 1;
      const answer = captureAnswers[cmd];
      return answer ? answer() : null;
    },
    transformCallback: (fn: (m: unknown) => void) => {
      handler = fn;
      return 1;
    },
    unregisterCallback: () => {},
  };
  host = document.createElement("div");
  root = createRoot(host);
});
afterEach(() => act(() => root.unmount()));

describe("committing to the transcript", () => {
  it("puts a conversation committed during a recording after the recorded transcript", async () => {
    act(() => root.render(<Harness recording finalising={false} />));
    act(() => api.setTranscript("chunk one"));
    await act(() => api.assistant.commitToTranscript("Me: plan\n\nAssistant: ok"));
    expect(api.transcript).toBe("chunk one\n\nMe: plan\n\nAssistant: ok");

    // The stop: recording ends, the transcript is being made, then it replaces the text.
    act(() => root.render(<Harness recording={false} finalising />));
    act(() => api.setTranscript("chunk one chunk two"));
    act(() => root.render(<Harness recording={false} finalising={false} />));
    expect(api.transcript).toBe("chunk one chunk two\n\nMe: plan\n\nAssistant: ok");

    // Later stops and commits do not bring it back a second time.
    act(() => root.render(<Harness recording finalising={false} />));
    act(() => root.render(<Harness recording={false} finalising={false} />));
    expect(api.transcript).toBe("chunk one chunk two\n\nMe: plan\n\nAssistant: ok");
  });

  it("keeps a conversation that a stop without audio left in place only once", async () => {
    act(() => root.render(<Harness recording finalising={false} />));
    await act(() => api.assistant.commitToTranscript("Me: hi"));
    act(() => root.render(<Harness recording={false} finalising={false} />));
    expect(api.transcript).toBe("Me: hi");
  });
});

describe("dictation", () => {
  it("takes the chunks while it runs, then the stop's own transcript", async () => {
    act(() => root.render(<Harness recording={false} finalising={false} />));
    await act(() => api.assistant.toggleDictation());
    expect(api.assistant.dictating).toBe(true);
    act(() => emit("hello"));
    act(() => emit("there"));
    expect(api.assistant.dictationBuffer).toBe("hello there");
    expect(api.transcript).toBe("");
    captureAnswers.stop_capture = () => ({ transcript: "  Hello there, Acme.  " });
    await act(() => api.assistant.toggleDictation());
    expect(api.assistant.dictating).toBe(false);
    expect(api.assistant.dictationBuffer).toBe("Hello there, Acme.");
    // Chunks after the stop are no longer the dictation's.
    act(() => emit("late"));
    expect(api.assistant.dictationBuffer).toBe("Hello there, Acme.");
  });

  it("keeps the streamed text when the stop brings none, and undoes a failed start", async () => {
    act(() => root.render(<Harness recording={false} finalising={false} />));
    await act(() => api.assistant.toggleDictation());
    act(() => emit("streamed"));
    captureAnswers.stop_capture = () => Promise.reject("no capture");
    await act(() => api.assistant.toggleDictation());
    expect(api.assistant.dictationBuffer).toBe("streamed");
    captureAnswers.start_capture = () => Promise.reject("busy");
    await act(() => api.assistant.toggleDictation());
    expect(api.assistant.dictating).toBe(false);
  });

  it("follows the consent rule and never runs beside a meeting recording", async () => {
    refusal = "⚠️ Victoria needs everyone's consent — confirm the consent box below first.";
    act(() => root.render(<Harness recording={false} finalising={false} />));
    await act(() => api.assistant.toggleDictation());
    expect(status).toBe(refusal);
    expect(ipcCalls).not.toContain("start_capture");
    refusal = null;
    act(() => root.render(<Harness recording finalising={false} />));
    await act(() => api.assistant.toggleDictation());
    expect(ipcCalls).not.toContain("start_capture");
  });
});
