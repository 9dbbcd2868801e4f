// Whether the native side can transcribe: the answer of `speech_setup_status`, and the one line
// the capture area shows while the speech program or its model is missing.

export interface SpeechSetup {
  programFound: boolean;
  modelFound: boolean;
  /** The folder the two files belong in. */
  folder: string;
  programName: string;
  modelName: string;
}

/** The answer read strictly; anything unexpected counts as no answer (and shows no line). */
export function speechSetup(value: unknown): SpeechSetup | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (typeof v.program_found !== "boolean" || typeof v.model_found !== "boolean") return null;
  const text = (x: unknown, fallback: string) => (typeof x === "string" && x !== "" ? x : fallback);
  return {
    programFound: v.program_found,
    modelFound: v.model_found,
    folder: text(v.folder, ""),
    programName: text(v.program_name, "whisper-cli"),
    modelName: text(v.model_name, "ggml-small.en.bin"),
  };
}

export const SPEECH_SETUP_README = "“Speech set-up” in the README";

/** The line, or null when both files are in place. */
export function speechSetupLine(setup: SpeechSetup | null): string | null {
  if (!setup || (setup.programFound && setup.modelFound)) return null;
  const program = setup.programName;
  const model = `the model ${setup.modelName}`;
  const missing =
    !setup.programFound && !setup.modelFound ? `${program} and ${model}` : !setup.programFound ? program : model;
  const where = setup.folder ? ` in ${setup.folder}` : "";
  // The pointer to the README comes first: a narrow window cuts the end of the line, and the
  // folder's path is its longest part.
  return `Speech-to-text is not set up (see ${SPEECH_SETUP_README}): put ${missing}${where}.`;
}
