// @vitest-environment jsdom
// A conversation committed while a meeting recording runs must survive the recording's stop,
// which replaces the transcript with what was recorded.
import { act, useState } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useAppState } from "../shell/appState";
import { createAppRoot, installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { useAssistant, type Assistant } from "./useAssistant";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let bridge: FakeBridge;
let refusal: string | null;
let status: string;
let root: ReturnType<typeof createRoot>;
let api: { assistant: Assistant; transcript: string; setTranscript: (t: string) => void };

function Harness(props: { recording: boolean; finalising: boolean }) {
  const [transcript, setTranscript] = useState("");
  status = useAppState().statusMessage;
  const assistant = useAssistant({
    recording: props.recording,
    finalising: props.finalising,
    startRefusal: () => refusal,
    setTranscript,
  });
  api = { assistant, transcript, setTranscript };
  return null;
}

beforeEach(() => {
  refusal = null;
  status = "";
  bridge = installFakeBridge();
  host = document.createElement("div");
  root = createAppRoot(host);
});
afterEach(() => act(() => root.unmount()));

const emitChunk = (payload: unknown) => bridge.emit("transcript-chunk", payload);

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
    act(() => emitChunk("hello"));
    act(() => emitChunk("there"));
    expect(api.assistant.dictationBuffer).toBe("hello there");
    expect(api.transcript).toBe("");
    bridge.answer("stop_capture", () => ({ transcript: "  Hello there, Acme.  " }));
    await act(() => api.assistant.toggleDictation());
    expect(api.assistant.dictating).toBe(false);
    expect(api.assistant.dictationBuffer).toBe("Hello there, Acme.");
    // Chunks after the stop are no longer the dictation's.
    act(() => emitChunk("late"));
    expect(api.assistant.dictationBuffer).toBe("Hello there, Acme.");
  });

  it("keeps the streamed text when the stop brings none, and undoes a failed start", async () => {
    act(() => root.render(<Harness recording={false} finalising={false} />));
    await act(() => api.assistant.toggleDictation());
    act(() => emitChunk("streamed"));
    bridge.answer("stop_capture", () => Promise.reject("no capture"));
    await act(() => api.assistant.toggleDictation());
    expect(api.assistant.dictationBuffer).toBe("streamed");
    bridge.answer("start_capture", () => Promise.reject("busy"));
    await act(() => api.assistant.toggleDictation());
    expect(api.assistant.dictating).toBe(false);
  });

  it("follows the consent rule and never runs beside a meeting recording", async () => {
    refusal = "⚠️ Victoria needs everyone's consent — confirm the consent box below first.";
    act(() => root.render(<Harness recording={false} finalising={false} />));
    await act(() => api.assistant.toggleDictation());
    expect(status).toBe(refusal);
    expect(bridge.commands()).not.toContain("start_capture");
    refusal = null;
    act(() => root.render(<Harness recording finalising={false} />));
    await act(() => api.assistant.toggleDictation());
    expect(bridge.commands()).not.toContain("start_capture");
  });
});
