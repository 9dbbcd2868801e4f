// @vitest-environment jsdom
// A conversation committed while a meeting recording runs must survive the recording's stop,
// which replaces the transcript with what was recorded.
import { act, useState } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useAssistant, type Assistant } from "./useAssistant";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: ReturnType<typeof createRoot>;
let api: { assistant: Assistant; transcript: string; setTranscript: (t: string) => void };

function Harness(props: { recording: boolean; finalising: boolean }) {
  const [transcript, setTranscript] = useState("");
  const assistant = useAssistant({
    recording: props.recording,
    finalising: props.finalising,
    startRefusal: () => null,
    setTranscript,
    showTranscript: () => {},
    setStatusMessage: () => {},
  });
  api = { assistant, transcript, setTranscript };
  return null;
}

beforeEach(() => {
  (globalThis as { __QUILLARY_IPC__?: unknown }).__QUILLARY_IPC__ = {
    invoke: async () => null,
    transformCallback: () => 1,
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
