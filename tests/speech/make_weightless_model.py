#!/usr/bin/env python3
"""Writes a whisper.cpp model file without tensors, for tests and benchmarks.

The file carries the real hyper-parameters of an English-only model, the Slaney mel filter bank
the models are trained with (80 bands over a 400-point FFT at 16 kHz) and a vocabulary of the
right size, but no weights. whisper.cpp loads such a file as an "empty model for testing": the
whole pipeline (WAV reading, mel spectrogram, encoder, decoder) runs on zero weights, which
exercises the program's plumbing at realistic cost without any model having to be fetched.

The first 256 tokens are the byte tokens of the GPT-2 vocabulary in their real order; the
merged tokens after them are placeholders, since the real list cannot be fetched here.

Usage: make_weightless_model.py tiny.en|small.en OUTPUT
"""

import math
import struct
import sys

GGML_FILE_MAGIC = 0x67676D6C

# n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer,
# n_text_ctx, n_text_state, n_text_head, n_text_layer, n_mels, ftype (1 = f16)
HYPER_PARAMETERS = {
    "tiny.en": (51864, 1500, 384, 6, 4, 448, 384, 6, 4, 80, 1),
    "base.en": (51864, 1500, 512, 8, 6, 448, 512, 8, 6, 80, 1),
    "small.en": (51864, 1500, 768, 12, 12, 448, 768, 12, 12, 80, 1),
}

# The English vocabulary file holds the 50256 text tokens; whisper.cpp adds the special tokens
# (end of text, start of transcript, timestamps) up to n_vocab itself.
TEXT_TOKENS = 50256

SAMPLE_RATE = 16000
N_FFT = 400


def hz_to_mel(f):
    f_sp = 200.0 / 3
    min_log_hz = 1000.0
    min_log_mel = min_log_hz / f_sp
    logstep = math.log(6.4) / 27.0
    if f >= min_log_hz:
        return min_log_mel + math.log(f / min_log_hz) / logstep
    return f / f_sp


def mel_to_hz(m):
    f_sp = 200.0 / 3
    min_log_hz = 1000.0
    min_log_mel = min_log_hz / f_sp
    logstep = math.log(6.4) / 27.0
    if m >= min_log_mel:
        return min_log_hz * math.exp(logstep * (m - min_log_mel))
    return f_sp * m


def mel_filters(n_mels):
    """The Slaney-normalised triangular filters, n_mels rows of 1 + N_FFT / 2 weights."""
    n_bins = 1 + N_FFT // 2
    fft_freqs = [i * (SAMPLE_RATE / 2) / (n_bins - 1) for i in range(n_bins)]
    lo, hi = hz_to_mel(0.0), hz_to_mel(SAMPLE_RATE / 2)
    mel_f = [mel_to_hz(lo + (hi - lo) * i / (n_mels + 1)) for i in range(n_mels + 2)]
    rows = []
    for i in range(n_mels):
        enorm = 2.0 / (mel_f[i + 2] - mel_f[i])
        row = []
        for f in fft_freqs:
            lower = (f - mel_f[i]) / (mel_f[i + 1] - mel_f[i])
            upper = (mel_f[i + 2] - f) / (mel_f[i + 2] - mel_f[i + 1])
            row.append(max(0.0, min(lower, upper)) * enorm)
        rows.append(row)
    return rows


def byte_tokens():
    """The 256 single-byte tokens in the order of the GPT-2 vocabulary."""
    printable = list(range(ord("!"), ord("~") + 1)) + list(range(0xA1, 0xAC + 1)) + list(range(0xAE, 0xFF + 1))
    rest = [b for b in range(256) if b not in printable]
    return [bytes([b]) for b in printable + rest]


def write_model(name, out_path):
    hp = HYPER_PARAMETERS[name]
    n_mels = hp[9]
    with open(out_path, "wb") as f:
        f.write(struct.pack("<I", GGML_FILE_MAGIC))
        f.write(struct.pack("<11i", *hp))
        filters = mel_filters(n_mels)
        f.write(struct.pack("<ii", n_mels, 1 + N_FFT // 2))
        for row in filters:
            f.write(struct.pack("<%df" % len(row), *row))
        tokens = byte_tokens()
        tokens += [("tok%d" % i).encode() for i in range(len(tokens), TEXT_TOKENS)]
        f.write(struct.pack("<i", len(tokens)))
        for t in tokens:
            f.write(struct.pack("<I", len(t)))
            f.write(t)
        # No tensors follow: the loader treats the file's end as an empty model.


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in HYPER_PARAMETERS:
        sys.stderr.write("usage: %s %s OUTPUT\n" % (sys.argv[0], "|".join(HYPER_PARAMETERS)))
        return 2
    write_model(sys.argv[1], sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
