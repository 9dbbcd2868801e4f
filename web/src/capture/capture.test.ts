import { describe, expect, it } from "vitest";
import {
  ALMOST_NO_AUDIO,
  appendChunk,
  captureResult,
  formatElapsed,
  stopOutcome,
  timeLogMinutes,
  type CaptureResult,
} from "./captureResult";

const result = (over: Partial<CaptureResult>): CaptureResult => ({
  transcript: "",
  wav_base64: "",
  seconds: 0,
  sample_count: 0,
  mic_active: true,
  ...over,
});

describe("chunks", () => {
  it("joins chunks in arrival order with one blank, trimming nothing", () => {
    const chunks = ["Hello there", " how are you ", "fine."];
    expect(chunks.reduce(appendChunk, "")).toBe("Hello there  how are you  fine.");
  });

  it.each([
    ["", "first", "first"],
    ["", " lead", " lead"],
    ["a", "b", "a b"],
    ["edited by hand", "next", "edited by hand next"],
  ])("%j + %j = %j", (t, c, want) => {
    expect(appendChunk(t, c)).toBe(want);
  });
});

describe("formatElapsed", () => {
  it.each([
    [0, "00:00"],
    [9, "00:09"],
    [61, "01:01"],
    [599, "09:59"],
    [3599, "59:59"],
    [3600, "60:00"],
    [6000, "100:00"],
  ])("%d s shows %s", (s, want) => {
    expect(formatElapsed(s)).toBe(want);
  });
});

describe("the stop result", () => {
  it("reads a malformed answer as an empty one", () => {
    expect(captureResult(null)).toEqual(result({ mic_active: false }));
    expect(captureResult({ transcript: 5, seconds: "3", sample_count: Number.NaN, mic_active: "yes" })).toEqual(
      result({ mic_active: false }),
    );
  });

  it("takes the result's transcript trimmed, with the capture mode", () => {
    expect(stopOutcome(result({ transcript: "  hi there \n", mic_active: false }))).toEqual({
      kind: "transcript",
      transcript: "hi there",
      status: "✅ system only (no mic) · native on-device Whisper, streamed live. Nothing left this machine.",
    });
    expect(stopOutcome(result({ transcript: "x" }))).toMatchObject({
      status: "✅ mic + system · native on-device Whisper, streamed live. Nothing left this machine.",
    });
  });

  it.each([
    [999, "no-audio"],
    [0, "no-audio"],
    [1000, "fallback"],
    [160000, "fallback"],
  ])("an empty transcript with %d samples leads to %s", (n, kind) => {
    const outcome = stopOutcome(result({ transcript: "  ", sample_count: n }));
    expect(outcome.kind).toBe(kind);
    if (outcome.kind === "no-audio") expect(outcome.status).toBe(ALMOST_NO_AUDIO);
  });

  it.each([
    [0, null],
    [89, null],
    [90, 2],
    [149, 2],
    [150, 3],
    [3600, 60],
  ])("%d s offers %s minutes of time", (s, want) => {
    expect(timeLogMinutes(s)).toBe(want);
  });
});
