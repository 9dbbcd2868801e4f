/*
 * Turns the audio gathered so far into text, one chunk at a time. The timer loop calls
 * transcribe_pending_audio, which has prepare_chunk_audio take and mix the tracks, then runs the
 * speech program and reports the outcome to the recording. A live stop calls the same function for
 * the remainder, but only after joining this thread, because both use the recording's one set of
 * chunk buffers.
 */
#include "capture/chunk_thread.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "capture/mix.h"
#include "capture/sample_source.h"
#include "capture/wav.h"
#include "framework/app_handle.h"
#include "platform/audio.h"
#include "speech/whisper_runner.h"

namespace quillary {
std::chrono::milliseconds chunk_period() {
    const char* value = std::getenv("QUILLARY_CHUNK_PERIOD_MS");
    if (!value) return kChunkPeriod;
    long long ms = 0;
    auto [end, ec] = std::from_chars(value, value + std::strlen(value), ms);
    // The whole value must be a number: "250" gives 250 ms, while "250ms", "0" and an overflowing
    // value fall back to the default.
    if (ec != std::errc() || *end != '\0' || ms < 1) return kChunkPeriod;
    return std::chrono::milliseconds(ms);
}

bool prepare_chunk_audio(Recording& recording, ChunkBuffers& buffers) {
    ChunkAudio audio = recording.take_chunk(audio_host()->now());
    auto& b = buffers;
    {
        // The sources read from the tracks inside `audio`, so this scope ends before `audio` is
        // moved away.
        TrackSource system(audio.system);
        TrackSource mic(audio.mic);
        const MixPiece whole{0, audio.system.size(), 0, audio.mic.size()};
        mix_piece_into(system, audio.system_rate, mic, audio.mic_rate, whole, b.mix).value();
    }
    // Read, the blocks go back to their tracks for the next chunk's audio.
    recording.recycle(std::move(audio));
    if (b.mix.size() < kShortestSpeech) {
        recording.chunk_dropped();
        return false;
    }
    // A mix that cannot be encoded still counts as prepared: the WAV is left empty, and `b.mix`
    // stays available for chunk_failed.
    if (!encode_wav_into(b.mix, b.wav).ok()) b.wav.clear();
    return true;
}

void transcribe_pending_audio(Recording& recording, AppHandle& app, ChunkBuffers& buffers) {
    if (!prepare_chunk_audio(recording, buffers)) return;
    auto& b = buffers;
    const std::string_view bytes(reinterpret_cast<const char*>(b.wav.data()), b.wav.size());
    auto run = run_whisper_checked(bytes);
    if (!run.ok()) {
        recording.chunk_failed(b.mix, run.error());
        return;
    }
    // Recorded before the page is told, so a failing emit loses no words. A run without text is
    // recorded too, but sends nothing.
    recording.chunk_transcribed(*run);
    if (!*run) return;
    try {
        app.emit(kTranscriptChunkEvent, Json(**run));
    } catch (...) {
        // The text is in the transcript; the page gets it with the stop's answer.
    }
}

void chunk_timer_thread(AppHandle& app, std::shared_ptr<Recording> recording, std::chrono::milliseconds period) {
    // Rounds up to whole steps: 25000 ms makes 250 steps of 100 ms, 250 ms makes 3, and 30 ms
    // makes a single step of 30 ms.
    const auto steps =
        std::max<int64_t>(1, (period + kChunkSleepStep - std::chrono::milliseconds(1)) / kChunkSleepStep);
    const auto step = std::min(period, kChunkSleepStep);
    for (;;) {
        // Sleeping in short steps lets a stop, which joins this thread, get through without
        // waiting out the period.
        for (int64_t i = 0; i < steps && recording->running(); ++i) std::this_thread::sleep_for(step);
        if (!recording->running()) return;
        try {
            transcribe_pending_audio(*recording, app, recording->chunk_buffers());
        } catch (const std::exception& e) {
            // A chunk that threw (out of memory) is lost, but the recording goes on.
            std::fprintf(stderr, "[capture] live chunk failed: %s\n", e.what());
        }
    }
}

}  // namespace quillary
