// A headless PulseAudio of its own for one journey: a speaker sink "spk" (the default sink)
// and a virtual microphone "vmic" (the default source), in a private runtime folder, and a way
// to play a sound into either.

import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export class HeadlessPulse {
  constructor(runtime) {
    this.runtime = runtime;
    this.env = { XDG_RUNTIME_DIR: runtime };
    this.players = [];
  }

  static async start() {
    const runtime = fs.mkdtempSync(path.join(os.tmpdir(), "quillary-pulse-"));
    fs.chmodSync(runtime, 0o700);
    const pulse = new HeadlessPulse(runtime);
    const env = { ...process.env, XDG_RUNTIME_DIR: runtime, HOME: runtime };
    delete env.PULSE_SERVER;
    const started = spawnSync(
      "pulseaudio",
      [
        "--daemonize=yes",
        "-n",
        "--exit-idle-time=-1",
        "--disallow-exit",
        // Clients of the journey run with homes of their own, so no cookie is shared.
        "--load=module-native-protocol-unix auth-anonymous=1",
        "--load=module-null-sink sink_name=spk rate=48000 channels=2",
        "--load=module-null-sink sink_name=micsink rate=48000 channels=1",
        "--load=module-remap-source master=micsink.monitor source_name=vmic",
        "--load=module-always-sink",
      ],
      { env, encoding: "utf8" },
    );
    if (started.status !== 0) throw new Error(`pulseaudio did not start: ${started.stderr}`);
    for (let i = 0; i < 100; i++) {
      if (spawnSync("pactl", ["info"], { env }).status === 0) break;
      await sleep(100);
    }
    for (const args of [
      ["set-default-sink", "spk"],
      ["set-default-source", "vmic"],
    ]) {
      const r = spawnSync("pactl", args, { env, encoding: "utf8" });
      if (r.status !== 0) throw new Error(`pactl ${args.join(" ")}: ${r.stderr}`);
    }
    pulse.clientEnv = env;
    return pulse;
  }

  /** Plays a WAV file into a sink ("spk" for the speakers, "micsink" for the microphone). */
  play(file, sink = "spk") {
    const player = spawn("paplay", [`--device=${sink}`, file], { env: this.clientEnv, stdio: "ignore" });
    this.players.push(player);
    return new Promise((resolve) => player.once("exit", resolve));
  }

  async stop() {
    for (const p of this.players) if (p.exitCode === null) p.kill("SIGTERM");
    const pidFile = path.join(this.runtime, "pulse", "pid");
    if (fs.existsSync(pidFile)) {
      const pid = Number(fs.readFileSync(pidFile, "utf8").trim());
      try {
        process.kill(pid, "SIGTERM");
        for (let i = 0; i < 50; i++) {
          process.kill(pid, 0);
          await sleep(100);
        }
        process.kill(pid, "SIGKILL");
      } catch {
        // Gone.
      }
    }
    fs.rmSync(this.runtime, { recursive: true, force: true });
  }
}

/** Spoken words as a WAV (espeak-ng), or the voice-like tone below where it is not installed. */
export function writeSpeechWav(file, text, seconds) {
  const spoken = spawnSync("espeak-ng", ["-s", "140", "-w", file, text], { encoding: "utf8" });
  if (spoken.status === 0 && fs.existsSync(file)) return file;
  writeVoiceLikeWav(file, seconds);
  return file;
}

/** A mono 16-bit WAV of `seconds` of a tone that rises and falls like a voice, at 48 kHz. */
export function writeVoiceLikeWav(file, seconds) {
  const rate = 48000;
  const n = Math.round(rate * seconds);
  const data = Buffer.alloc(n * 2);
  for (let i = 0; i < n; i++) {
    const t = i / rate;
    const pitch = 180 + 60 * Math.sin(2 * Math.PI * 3 * t);
    const envelope = 0.5 + 0.5 * Math.sin(2 * Math.PI * 4 * t);
    const v = 0.4 * envelope * Math.sin(2 * Math.PI * pitch * t);
    data.writeInt16LE(Math.round(v * 32767), i * 2);
  }
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVE", 8);
  header.write("fmt ", 12);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(data.length, 40);
  fs.writeFileSync(file, Buffer.concat([header, data]));
}

/** A stand-in for the speech program: its n-th run prints "chunk n words"; a failing one
 *  crashes on every run. */
export function writeStubSpeechProgram(dir, { failing = false } = {}) {
  fs.mkdirSync(dir, { recursive: true });
  const program = path.join(dir, "whisper-cli");
  const counter = path.join(dir, "runs");
  fs.writeFileSync(
    program,
    `#!/bin/sh\nn=$(cat '${counter}' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '${counter}'\n` +
      (failing ? "echo 'model failed to load' >&2\nexit 3\n" : `echo " chunk $n words"\n`),
    { mode: 0o755 },
  );
  const model = path.join(dir, "model.bin");
  fs.writeFileSync(model, "stand-in model");
  return { program, model };
}
