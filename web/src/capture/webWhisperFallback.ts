// Transcription inside the page, for a recording that the native side hands back without text
// (the speech program was not installed yet, say). The speech library and its models are part
// of the page's own assets: the library is imported only when first needed, and it is told never
// to look for code or models anywhere else.
import { captureModeText, oneDecimal, type CaptureResult } from "./captureResult";

/** Where the packaged models lie among the page's assets, one folder per model id. */
export const MODEL_FOLDER = "/models/";

export const GPU_MODEL = "onnx-community/whisper-small.en";
export const CPU_MODEL = "Xenova/whisper-base.en";

export const MODELS_MISSING =
  "The in-page speech model is not installed in this build, so the recording could not be transcribed here. It is kept: retry once the speech program has been set up.";

type Recognizer = (
  samples: Float32Array,
  options: { chunk_length_s: number; stride_length_s: number },
) => Promise<{ text: string } | { text: string }[]>;

interface ProgressReport {
  status?: string;
  progress?: number;
  total?: number;
}

// One load per page life, shared by every fallback that waits for it. A load that failed on
// both devices is forgotten, so that a retry tries again.
let recognizer: Promise<Recognizer> | null = null;
// The status line of whichever fallback is waiting now.
let report: (text: string) => void = () => {};

function onProgress(p: ProgressReport) {
  if (p.status === "progress" && typeof p.total === "number" && p.total !== 0) {
    report(`Loading Whisper… ${Math.round(p.progress ?? 0)}%`);
  }
}

async function loadLibrary() {
  const library = await import("@huggingface/transformers");
  const { env } = library;
  env.allowRemoteModels = false;
  env.allowLocalModels = true;
  env.localModelPath = MODEL_FOLDER;
  env.useBrowserCache = false;
  const wasm = env.backends.onnx.wasm;
  if (wasm) {
    // The library points the runtime at a download site when it loads; without a path the
    // runtime takes the WebAssembly file that the page build packaged beside it.
    wasm.wasmPaths = undefined as unknown as string;
    // One thread: the page is not cross-origin isolated, so there is no shared memory for more.
    wasm.numThreads = 1;
  }
  return library;
}

function isMissingFile(error: unknown): boolean {
  const text = error instanceof Error ? error.message : String(error);
  return text.includes("not found locally") || text.includes("Local file missing");
}

async function load(): Promise<Recognizer> {
  const { pipeline } = await loadLibrary();
  report("Loading Whisper (small · WebGPU)…");
  try {
    return (await pipeline("automatic-speech-recognition", GPU_MODEL, {
      device: "webgpu",
      progress_callback: onProgress,
    })) as unknown as Recognizer;
  } catch {
    report("WebGPU unavailable — loading Whisper (base · CPU)…");
  }
  try {
    return (await pipeline("automatic-speech-recognition", CPU_MODEL, {
      progress_callback: onProgress,
    })) as unknown as Recognizer;
  } catch (error) {
    throw isMissingFile(error) ? new Error(MODELS_MISSING) : error;
  }
}

export function loadSpeechRecognizer(status: (text: string) => void): Promise<Recognizer> {
  report = status;
  if (!recognizer) {
    recognizer = load();
    recognizer.catch(() => {
      recognizer = null;
    });
  }
  return recognizer;
}

export function base64ToBlob(base64: string, type = "audio/wav"): Blob {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return new Blob([bytes], { type });
}

export async function decodeWavTo16kMono(blob: Blob): Promise<Float32Array> {
  const context = new AudioContext();
  let decoded: AudioBuffer;
  try {
    decoded = await context.decodeAudioData(await blob.arrayBuffer());
  } finally {
    void context.close().catch(() => {});
  }
  const frames = Math.max(1, Math.ceil(decoded.duration * 16000));
  const offline = new OfflineAudioContext(1, frames, 16000);
  const source = offline.createBufferSource();
  source.buffer = decoded;
  source.connect(offline.destination);
  source.start();
  const rendered = await offline.startRendering();
  return rendered.getChannelData(0);
}

/** Transcribes the recording of `result` in the page and answers its text ("(silence)" when
 *  none was heard), reporting each step into the status line. Throws on any failure. */
export async function webWhisperFallback(result: CaptureResult, status: (text: string) => void): Promise<string> {
  const mode = captureModeText(result.mic_active);
  status(`Captured ${oneDecimal(result.seconds)}s (${mode}). Transcribing (WebGPU)…`);
  const samples = await decodeWavTo16kMono(base64ToBlob(result.wav_base64));
  const recognize = await loadSpeechRecognizer(status);
  status("🧠 Transcribing on-device…");
  const began = performance.now();
  const output = await recognize(samples, { chunk_length_s: 30, stride_length_s: 5 });
  const took = (performance.now() - began) / 1000;
  const text = (Array.isArray(output) ? output.map((o) => o.text).join(" ") : output.text).trim();
  status(
    `✅ ${oneDecimal(result.seconds)}s · ${mode} · on-device Whisper in ${oneDecimal(took)}s. Nothing left this machine.`,
  );
  return text === "" ? "(silence)" : text;
}
