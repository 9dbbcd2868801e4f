#!/usr/bin/env python3
"""Records real sound through quillary-host and checks that the returned WAV holds it.

Needs a running sound server whose default sink is "spk" (the speakers) and whose default
source records the sink "micsink" (a virtual microphone), as scripts/test.d/30-audio.sh sets
up. Plays speech into the speakers and, once it has ended, a tone into the microphone, then
looks for both in the recording by correlation: the capture resamples and mixes, so the
samples are never the same as the ones played.

Usage: audio-capture-check.py HOST_BINARY WORK_DIR
"""
import base64
import io
import json
import math
import os
import select
import struct
import subprocess
import sys
import time
import wave

RATE = 16000
SPEECH_TEXT = "Quillary records the call. Hello world, this is the capture test."
TONE_HZ = 1000.0
TONE_SECONDS = 1.5


def fail(message):
    print("audio check: FAIL: " + message, flush=True)
    sys.exit(1)


def read_wav(data):
    with wave.open(io.BytesIO(data)) as w:
        rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
        frames = w.readframes(w.getnframes())
    if width != 2:
        fail("expected 16-bit samples, got %d bytes per sample" % width)
    ints = struct.unpack("<%dh" % (len(frames) // 2), frames)
    mono = [sum(ints[i:i + channels]) / channels / 32768.0 for i in range(0, len(ints), channels)]
    return rate, mono


def resample_linear(samples, rate, target):
    n = int(len(samples) * target / rate)
    out = []
    for i in range(n):
        pos = i * rate / target
        j = int(pos)
        a = samples[min(j, len(samples) - 1)]
        b = samples[min(j + 1, len(samples) - 1)]
        out.append(a + (b - a) * (pos - j))
    return out


def write_tone(path):
    rate = 48000
    n = int(rate * TONE_SECONDS)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(16000 * math.sin(2 * math.pi * TONE_HZ * i / rate)))
                               for i in range(n)))


def pearson(x, y):
    n = len(x)
    mx, my = sum(x) / n, sum(y) / n
    sxy = sum((a - mx) * (b - my) for a, b in zip(x, y))
    sxx = sum((a - mx) ** 2 for a in x)
    syy = sum((b - my) ** 2 for b in y)
    if sxx == 0 or syy == 0:
        return 0.0
    return sxy / math.sqrt(sxx * syy)


def envelope(samples, step=160):
    return [math.sqrt(sum(s * s for s in samples[i:i + step]) / step)
            for i in range(0, len(samples) - step + 1, step)]


def best_envelope_lag(recording, reference):
    """Lag (in envelope frames) where the reference's loudness contour best matches."""
    er, ef = envelope(recording), envelope(reference)
    best = (-2.0, 0)
    for lag in range(0, len(er) - len(ef) + 1):
        r = pearson(er[lag:lag + len(ef)], ef)
        best = max(best, (r, lag))
    return best


def normalised_correlation(x, y):
    sxy = sum(a * b for a, b in zip(x, y))
    sxx = sum(a * a for a in x)
    syy = sum(b * b for b in y)
    return 0.0 if sxx == 0 or syy == 0 else sxy / math.sqrt(sxx * syy)


class Host:
    def __init__(self, binary, stderr_path):
        self.err = open(stderr_path, "wb")
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.err)
        self.buffer = b""
        self.next_id = 1

    def call(self, cmd, timeout):
        rid = self.next_id
        self.next_id += 1
        self.proc.stdin.write((json.dumps({"id": rid, "cmd": cmd, "args": {}}) + "\n").encode())
        self.proc.stdin.flush()
        deadline = time.monotonic() + timeout
        while True:
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                message = json.loads(line)
                if message.get("id") == rid:
                    return message
            left = deadline - time.monotonic()
            if left <= 0:
                fail("no answer to %s within %d s" % (cmd, timeout))
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 1 << 20)
                if not chunk:
                    fail("quillary-host ended before answering %s" % cmd)
                self.buffer += chunk

    def finish(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.err.close()


def pactl(*args):
    return subprocess.run(["pactl", *args], stdout=subprocess.PIPE, text=True)


def play(sink, path):
    """Plays a file into a sink and waits until it has been played.

    The sound server plays it from its own sample cache, so that a busy machine cannot starve a
    player client and put gaps into the sound played (which the check would then look for in
    vain in the recording).
    """
    name = "check-" + os.path.splitext(os.path.basename(path))[0]
    for attempt in range(3):
        if pactl("upload-sample", path, name).returncode == 0 and pactl("play-sample", name, sink).returncode == 0:
            break
        time.sleep(1)
    else:
        fail("playing %s into %s failed" % (path, sink))
    deadline = time.monotonic() + 60
    while True:
        inputs = pactl("list", "short", "sink-inputs")
        if inputs.returncode == 0 and not inputs.stdout.strip():
            return
        if time.monotonic() > deadline:
            fail("%s was still playing into %s after 60 s" % (path, sink))
        time.sleep(0.05)


def main():
    binary, work = sys.argv[1], sys.argv[2]
    speech_path = os.path.join(work, "speech.wav")
    tone_path = os.path.join(work, "tone.wav")
    subprocess.run(["espeak-ng", "-w", speech_path, SPEECH_TEXT], check=True)
    write_tone(tone_path)

    host = Host(binary, os.path.join(work, "host.stderr"))
    started = host.call("start_capture", 30)
    if not started.get("ok"):
        fail("start_capture: %s" % started.get("error"))
    time.sleep(1.0)
    play("spk", speech_path)
    # The mix mutes the microphone for 300 ms after system sound, so the tone comes later.
    time.sleep(1.5)
    play("micsink", tone_path)
    time.sleep(1.0)
    stopped = host.call("stop_capture", 120)
    host.finish()
    if not stopped.get("ok"):
        fail("stop_capture: %s" % stopped.get("error"))
    result = stopped["value"]
    print("audio check: sample_count=%d seconds=%s mic_active=%s" %
          (result["sample_count"], result["seconds"], result["mic_active"]), flush=True)
    if result["mic_active"] is not True:
        fail("mic_active is not true")

    rate, recording = read_wav(base64.b64decode(result["wav_base64"], validate=True))
    if rate != RATE:
        fail("recording rate %d" % rate)
    if len(recording) != result["sample_count"]:
        fail("sample_count %d but the WAV holds %d samples" % (result["sample_count"], len(recording)))
    if abs(result["seconds"] - len(recording) / RATE) > 1e-3:
        fail("seconds %s does not match %d samples" % (result["seconds"], len(recording)))

    # Speech: its loudness contour must match somewhere, and there the waveform itself.
    speech_rate, speech = read_wav(open(speech_path, "rb").read())
    speech = resample_linear(speech, speech_rate, RATE)
    r_env, lag = best_envelope_lag(recording, speech)
    start = lag * 160
    # The loudest half second of the speech, searched for within 40 ms of that place.
    env = envelope(speech, 8000)
    loud = max(range(len(env)), key=lambda i: env[i]) * 8000
    piece = speech[loud:loud + 8000]
    r_wave = max(normalised_correlation(recording[start + loud + d:start + loud + d + len(piece)], piece)
                 for d in range(-640, 641, 1) if start + loud + d >= 0)
    audible = [i for i, e in enumerate(envelope(speech)) if e > 0.01]
    speech_end = (start + (audible[-1] + 1) * 160) / RATE
    print("audio check: speech from %.2f s to %.2f s, envelope r=%.3f, waveform r=%.3f" %
          (start / RATE, speech_end, r_env, r_wave),
          flush=True)
    if r_env < 0.8 or r_wave < 0.6:
        fail("the speech played into the speakers is not in the recording")

    # Tone: 20 ms frames whose energy is almost all at the tone's frequency.
    frame = 320
    tone_frames = []
    for f in range(len(recording) // frame):
        x = recording[f * frame:(f + 1) * frame]
        energy = sum(s * s for s in x)
        if energy / frame < 0.01 ** 2:
            continue
        c = sum(s * math.cos(2 * math.pi * TONE_HZ * k / RATE) for k, s in enumerate(x))
        s_ = sum(s * math.sin(2 * math.pi * TONE_HZ * k / RATE) for k, s in enumerate(x))
        if 2 * (c * c + s_ * s_) / frame / energy > 0.9:
            tone_frames.append(f)
    tone_seconds = len(tone_frames) * frame / RATE
    if not tone_frames:
        fail("the tone played into the microphone is not in the recording")
    tone_start = tone_frames[0] * frame / RATE
    # The waveform against a reference sine, over one period of lags.
    t0 = tone_frames[len(tone_frames) // 2] * frame
    window = recording[t0:t0 + 4000]
    r_tone = max(normalised_correlation(window, [math.sin(2 * math.pi * TONE_HZ * (k + d) / RATE)
                                                 for k in range(len(window))]) for d in range(16))
    print("audio check: tone at %.2f s for %.2f s, r=%.3f" % (tone_start, tone_seconds, r_tone), flush=True)
    if tone_seconds < 1.0 or r_tone < 0.9:
        fail("the tone played into the microphone is not in the recording")
    if tone_start < speech_end:
        fail("the tone starts at %.2f s, before the speech ended at %.2f s" % (tone_start, speech_end))
    print("audio check: ok", flush=True)


if __name__ == "__main__":
    main()
