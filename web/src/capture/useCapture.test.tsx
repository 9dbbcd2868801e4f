// @vitest-environment jsdom
// The start and stop flows against a stand-in bridge: refused starts send nothing, a failed
// start or stop loses no text, and a recording that could not be transcribed is kept.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { jurisdictionByCode } from "../consent/consentRules";
import { useAppState, type AppState } from "../shell/appState";
import { createAppRoot, installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { ALMOST_NO_AUDIO, STARTED, STARTED_WITHOUT_LIVE, STOP_DICTATION_FIRST } from "./captureResult";
import { keptText } from "./TranscriptTab";
import { KEPT_STATUS, RECOVERED_STATUS, useCapture, type Capture, type CaptureOptions } from "./useCapture";

const fallback = vi.hoisted(() => ({ run: vi.fn() }));
vi.mock("./webWhisperFallback", () => ({ webWhisperFallback: fallback.run }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let bridge: FakeBridge;
let answers: FakeBridge["answers"];
let status: string;
let app: AppState;
let dictating: boolean;
let capture: Capture;
let root: ReturnType<typeof createRoot>;

function Probe(props: Partial<CaptureOptions>) {
  app = useAppState();
  status = app.statusMessage;
  capture = useCapture({
    jurisdiction: jurisdictionByCode("VIC"),
    consentConfirmed: false,
    dictating: () => dictating,
    ...props,
  });
  return null;
}

const emitChunk = (text: string) => act(() => bridge.emit("transcript-chunk", text));

const result = (over: object) => ({
  transcript: "",
  wav_base64: "",
  seconds: 12.3,
  sample_count: 0,
  mic_active: true,
  ...over,
});

beforeEach(async () => {
  status = "";
  dictating = false;
  fallback.run.mockReset();
  bridge = installFakeBridge();
  answers = bridge.answers;
  root = createAppRoot(document.createElement("div"));
  await act(async () => root.render(<Probe />));
  // The mount asks once for interrupted recordings; the tests below count what follows.
  expect(bridge.commands()).toEqual(["list_recovered_recordings"]);
  bridge.calls = bridge.calls.filter((c) => c.cmd.startsWith("plugin:event|"));
});

afterEach(async () => {
  await act(async () => root.unmount());
  vi.useRealTimers();
});

async function start() {
  await act(() => capture.startListening());
}
async function stopWith(answer: unknown) {
  answers.set("stop_capture", () => Promise.resolve(answer));
  await act(() => capture.stopListening());
}

describe("starting", () => {
  it("refuses without consent or during dictation and sends no command", async () => {
    await act(async () => root.render(<Probe jurisdiction={jurisdictionByCode("WA")} />));
    await start();
    expect(status).toBe("⚠️ Western Australia needs everyone's consent — confirm the consent box below first.");
    dictating = true;
    await act(async () => root.render(<Probe />));
    await start();
    expect(status).toBe(STOP_DICTATION_FIRST);
    expect(bridge.commands()).toEqual([]);
    expect(capture.recording).toBe(false);
  });

  it("keeps the transcript when the start fails and empties it when one succeeds", async () => {
    act(() => capture.setTranscript("last call"));
    answers.set("start_capture", () => Promise.reject("no capturable audio devices"));
    await start();
    expect(status).toBe("❌ no capturable audio devices");
    expect(capture.transcript).toBe("last call");
    expect(capture.recording).toBe(false);

    answers.delete("start_capture");
    await start();
    expect(status).toBe(STARTED);
    expect(capture.transcript).toBe("");
    expect(capture.recording).toBe(true);
  });
});

describe("chunks and the stop", () => {
  it("appends chunks, leaves dictation's to the assistant, and takes a late chunk", async () => {
    await start();
    emitChunk("one");
    emitChunk("two");
    dictating = true;
    emitChunk("dictated");
    dictating = false;
    expect(capture.transcript).toBe("one two");
    await stopWith(result({ transcript: " one two three ", mic_active: false }));
    expect(capture.transcript).toBe("one two three");
    expect(status).toBe(
      "✅ system only (no mic) · native on-device Whisper, streamed live. Nothing left this machine.",
    );
    emitChunk("late");
    expect(capture.transcript).toBe("one two three late");
  });

  it("keeps the streamed chunks when the stop fails", async () => {
    await start();
    emitChunk("kept");
    answers.set("stop_capture", () => Promise.reject("stream ended"));
    await act(() => capture.stopListening());
    expect(status).toBe("❌ stream ended");
    expect(capture.transcript).toBe("kept");
    expect(capture.finalising).toBe(false);
  });

  it("reports almost no audio below 1,000 samples", async () => {
    await start();
    await stopWith(result({ sample_count: 999 }));
    expect(status).toBe(ALMOST_NO_AUDIO);
    expect(fallback.run).not.toHaveBeenCalled();
  });

  it("keeps a recording the page could not transcribe, and a retry that works takes it in", async () => {
    fallback.run.mockRejectedValueOnce(new Error("no model"));
    await start();
    await stopWith(result({ sample_count: 1000, wav_base64: "UklGRg==" }));
    expect(status).toBe("❌ no model");
    expect(capture.kept).toHaveLength(1);
    expect(capture.finalising).toBe(false);

    fallback.run.mockResolvedValueOnce("hello there");
    await act(() => capture.retryKept(capture.kept[0].id));
    expect(capture.kept).toEqual([]);
    expect(capture.transcript).toBe("hello there");
  });

  it("keeps the user's newer message when the in-page transcription fails late, and the recording", async () => {
    let fail: (error: Error) => void = () => {};
    let say: (text: string) => void = () => {};
    fallback.run.mockImplementationOnce(
      (_result: unknown, status: (text: string) => void) =>
        new Promise((_resolve, reject) => {
          say = status;
          fail = reject;
          status("Loading Whisper (small · WebGPU)…");
        }),
    );
    await start();
    answers.set("stop_capture", () =>
      Promise.resolve(result({ sample_count: 1000, seconds: 120, wav_base64: "UklGRg==" })),
    );
    let stopped: Promise<void> = Promise.resolve();
    await act(async () => {
      stopped = capture.stopListening();
    });
    expect(status).toBe("Loading Whisper (small · WebGPU)…");
    act(() => app.setStatusMessage("Logged 2 min to your timesheet."));
    act(() => say("WebGPU unavailable — loading Whisper (base · CPU)…"));
    await act(async () => {
      fail(new Error("no model"));
      await stopped;
    });
    expect(status).toBe("Logged 2 min to your timesheet.");
    expect(capture.kept.map((k) => k.reason)).toEqual(["The recording could not be transcribed in the page."]);
    expect(capture.finalising).toBe(false);
  });

  it("keeps the audio of live chunks that failed beside the transcript", async () => {
    await start();
    await stopWith(result({ transcript: "most of it", wav_base64: "UklGRg==", sample_count: 48000 }));
    expect(capture.transcript).toBe("most of it");
    expect(capture.kept).toHaveLength(1);
  });

  it("offers a time log from two minutes on", async () => {
    const offers: number[] = [];
    await act(async () => root.render(<Probe offerTimeLog={(m) => offers.push(m)} />));
    await start();
    await stopWith(result({ transcript: "x", seconds: 89 }));
    await start();
    await stopWith(result({ transcript: "x", seconds: 150 }));
    expect(offers).toEqual([3]);
  });
});

describe("the elapsed time", () => {
  it("counts ticks while recording and is back at zero after", async () => {
    vi.useFakeTimers();
    await start();
    await act(() => vi.advanceTimersByTimeAsync(61_000));
    expect(capture.elapsedSeconds).toBe(61);
    await stopWith(result({ transcript: "x" }));
    expect(capture.elapsedSeconds).toBe(0);
    await start();
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(capture.elapsedSeconds).toBe(1);
  });
});

describe("recordings kept on disk", () => {
  const interrupted = [{ id: "1700000000000-42", mic_active: true, seconds: 61.5, transcript: "said live" }];

  async function mountWith(list: unknown) {
    answers.set("list_recovered_recordings", () => Promise.resolve(list));
    await act(async () => root.unmount());
    root = createAppRoot(document.createElement("div"));
    await act(async () => root.render(<Probe />));
  }

  it("offers an interrupted recording, transcribes it natively on Retry and takes the text in", async () => {
    await mountWith(interrupted);
    // Its words are in the transcript at once; Retry is for the rest.
    expect(capture.transcript).toBe("said live");
    expect(capture.kept).toHaveLength(1);
    expect(capture.kept[0].recordingId).toBe("1700000000000-42");
    expect(capture.kept[0].result.seconds).toBe(61.5);
    expect(status).toBe(
      "🎧 A recording that was interrupted has been kept — Retry transcribes it, Discard removes it.",
    );
    answers.set("transcribe_recovered_recording", () => Promise.resolve(result({ transcript: "said live and after" })));
    await act(() => capture.retryKept(capture.kept[0].id));
    expect(bridge.calls).toContainEqual({ cmd: "transcribe_recovered_recording", args: { id: "1700000000000-42" } });
    expect(capture.kept).toEqual([]);
    expect(capture.transcript).toBe("said live\n\nand after");
    expect(fallback.run).not.toHaveBeenCalled();
  });

  it("falls back to the page with the audio the native side returns, and removes the copy at the next start", async () => {
    await mountWith(interrupted);
    answers.set("transcribe_recovered_recording", () =>
      Promise.resolve(result({ transcript: "said live", wav_base64: "UklGRg==", recording_id: "1700000000000-42" })),
    );
    fallback.run.mockResolvedValueOnce("the rest");
    await act(() => capture.retryKept(capture.kept[0].id));
    expect(capture.transcript).toBe("said live\n\nthe rest");
    expect(capture.kept).toEqual([]);
    // The page's words are held only here: the audio stays on disk until the user is done.
    expect(bridge.commands()).not.toContain("discard_recovered_recording");
    await start();
    expect(bridge.calls).toContainEqual({ cmd: "discard_recovered_recording", args: { id: "1700000000000-42" } });
  });

  it("keeps the recording when the native retry fails, and discards it only when asked", async () => {
    await mountWith(interrupted);
    answers.set("transcribe_recovered_recording", () => Promise.reject("There is no interrupted recording x."));
    await act(() => capture.retryKept(capture.kept[0].id));
    expect(status).toBe("❌ There is no interrupted recording x.");
    expect(capture.kept).toHaveLength(1);
    expect(bridge.commands()).not.toContain("discard_recovered_recording");
    await act(() => capture.discardKept(capture.kept[0].id));
    expect(bridge.calls).toContainEqual({ cmd: "discard_recovered_recording", args: { id: "1700000000000-42" } });
    expect(capture.kept).toEqual([]);
  });

  it("removes a stop's copy at the next start once the page transcribed it, and keeps it named when it could not", async () => {
    await start();
    fallback.run.mockResolvedValueOnce("words");
    await stopWith(result({ sample_count: 16000, wav_base64: "UklGRg==", recording_id: "5-1" }));
    expect(capture.transcript).toBe("words");
    // A close or a crash now would lose the page's words but not the audio they came from.
    expect(bridge.commands()).not.toContain("discard_recovered_recording");
    answers.set("start_capture", () => Promise.reject("no capturable audio devices"));
    await start();
    expect(bridge.commands()).not.toContain("discard_recovered_recording");
    expect(capture.transcript).toBe("words");
    answers.delete("start_capture");
    fallback.run.mockRejectedValueOnce(new Error("no model"));
    await start();
    expect(bridge.calls.filter((c) => c.cmd === "discard_recovered_recording")).toEqual([
      { cmd: "discard_recovered_recording", args: { id: "5-1" } },
    ]);
    await stopWith(result({ sample_count: 16000, wav_base64: "UklGRg==", recording_id: "6-1" }));
    expect(capture.kept.map((k) => k.recordingId)).toEqual(["6-1"]);
    await start();
    expect(bridge.calls.filter((c) => c.cmd === "discard_recovered_recording")).toHaveLength(1);
  });

  it("retries a stop's kept copy with the speech program first, adding only the new words", async () => {
    await start();
    await stopWith(
      result({ transcript: "most of it", wav_base64: "UklGRg==", sample_count: 48000, recording_id: "8-1" }),
    );
    expect(capture.transcript).toBe("most of it");
    // The program has been set up since: its answer repeats the live text before the new words.
    answers.set("transcribe_recovered_recording", () =>
      Promise.resolve(result({ transcript: "most of it and the rest" })),
    );
    await act(() => capture.retryKept(capture.kept[0].id));
    expect(bridge.calls).toContainEqual({ cmd: "transcribe_recovered_recording", args: { id: "8-1" } });
    expect(capture.transcript).toBe("most of it\n\nand the rest");
    expect(status).toBe("✅ The kept recording is transcribed. Nothing left this machine.");
    expect(capture.kept).toEqual([]);
    expect(fallback.run).not.toHaveBeenCalled();
  });

  it("falls back to the page's own audio when the kept copy cannot be transcribed natively", async () => {
    await start();
    await stopWith(
      result({ transcript: "most of it", wav_base64: "UklGRg==", sample_count: 48000, recording_id: "9-1" }),
    );
    answers.set("transcribe_recovered_recording", () => Promise.reject("There is no interrupted recording 9-1."));
    fallback.run.mockResolvedValueOnce("the rest");
    await act(() => capture.retryKept(capture.kept[0].id));
    expect(capture.transcript).toBe("most of it\n\nthe rest");
    expect(capture.kept).toEqual([]);

    // An interrupted one whose page fallback failed does not take its live text twice.
    await mountWith(interrupted);
    answers.set("transcribe_recovered_recording", () =>
      Promise.resolve(result({ transcript: "said live", wav_base64: "UklGRg==", recording_id: "1700000000000-42" })),
    );
    fallback.run.mockRejectedValue(new Error("no model"));
    await act(() => capture.retryKept(capture.kept[0].id));
    await act(() => capture.retryKept(capture.kept[0].id));
    expect(capture.transcript).toBe("said live");
    expect(capture.kept).toHaveLength(1);
  });

  it("shows a stopped call found at start with its words, its length and what has none yet", async () => {
    await mountWith([
      { id: "10-1", mic_active: true, seconds: 0, whole_seconds: 20, stopped: true, transcript: "all said" },
      { id: "11-1", mic_active: false, seconds: 2, whole_seconds: 20, stopped: true, transcript: "most said" },
      { id: "12-1", mic_active: false, seconds: 20, whole_seconds: 20, stopped: false, transcript: "" },
    ]);
    expect(capture.transcript).toBe("all said\n\nmost said");
    expect(capture.kept.map((k) => keptText(k))).toEqual([
      "🎧 All of this call is in the transcript. It was stopped. The call is 20.0s long.",
      "🎧 2.0s of audio without a transcript. It was stopped. The call is 20.0s long.",
      "🎧 20.0s of audio without a transcript. It was interrupted before it was stopped. The call is 20.0s long.",
    ]);
    expect(status).toBe(RECOVERED_STATUS);
    // A new capture is where the fully transcribed call is done with; the others wait.
    await start();
    expect(capture.kept.map((k) => k.recordingId)).toEqual(["11-1", "12-1"]);
  });

  it("says a stopped call with words missing is kept, without calling it interrupted", async () => {
    await mountWith([{ id: "11-1", mic_active: false, seconds: 2, whole_seconds: 20, stopped: true, transcript: "x" }]);
    expect(status).toBe(KEPT_STATUS);
  });

  it("promises a live transcript only when the speech program is set up", async () => {
    answers.set("speech_setup_status", () =>
      Promise.resolve({
        program_found: false,
        model_found: true,
        folder: "/x",
        program_name: "whisper-cli",
        model_name: "m",
      }),
    );
    await start();
    expect(status).toBe(STARTED_WITHOUT_LIVE);
    await stopWith(result({ transcript: "words" }));
    answers.set("speech_setup_status", () =>
      Promise.resolve({
        program_found: true,
        model_found: true,
        folder: "/x",
        program_name: "whisper-cli",
        model_name: "m",
      }),
    );
    await start();
    expect(status).toBe(STARTED);
  });

  it("says once in the status line that the disk refused the recording", async () => {
    await act(() => bridge.emit("capture-spool-failed", "This recording can no longer be saved."));
    expect(status).toBe("⚠️ This recording can no longer be saved.");
  });

  it("reads only well-formed items of the list", async () => {
    await mountWith([{ id: "" }, null, "x", { id: "7-1", seconds: "many" }]);
    expect(capture.kept.map((k) => [k.recordingId, k.result.seconds])).toEqual([["7-1", 0]]);
  });
});
