import { describe, expect, it } from "vitest";
import { speechSetup, speechSetupLine } from "./speechSetup";

const answer = (program: boolean, model: boolean) => ({
  program_found: program,
  model_found: model,
  folder: "/home/ann/lf-quillary/whisper",
  program_name: "whisper-cli",
  model_name: "ggml-small.en.bin",
});

describe("the speech set-up line", () => {
  it.each([
    [false, false, "put whisper-cli and the model ggml-small.en.bin in /home/ann/lf-quillary/whisper"],
    [true, false, "put the model ggml-small.en.bin in /home/ann/lf-quillary/whisper"],
    [false, true, "put whisper-cli in /home/ann/lf-quillary/whisper"],
  ])("program %s, model %s: names what is missing and where it goes", (program, model, what) => {
    const line = speechSetupLine(speechSetup(answer(program, model)));
    expect(line).toBe(`Speech-to-text is not set up (see “Speech set-up” in the README): ${what}.`);
  });

  it("is absent once both files are found", () => {
    expect(speechSetupLine(speechSetup(answer(true, true)))).toBeNull();
  });

  it.each([[null], ["text"], [{}], [{ program_found: "no", model_found: false }]])(
    "an answer it cannot read (%j) shows nothing rather than something wrong",
    (value) => {
      expect(speechSetupLine(speechSetup(value))).toBeNull();
    },
  );

  it("without a folder it still says what to put where the README says", () => {
    const line = speechSetupLine(speechSetup({ program_found: false, model_found: false }));
    expect(line).toBe(
      "Speech-to-text is not set up (see “Speech set-up” in the README): put whisper-cli and the model ggml-small.en.bin.",
    );
  });
});
