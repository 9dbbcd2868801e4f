#include "capture/chunk_thread.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "capture/dsp.h"
#include "framework/app_handle.h"
#include "platform/audio.h"
#include "speech/whisper_runner.h"

namespace quillary {
namespace {

constexpr auto kSleepStep = std::chrono::milliseconds(100);
// Half a second at 16 kHz: anything shorter holds no speech worth a run of the program.
constexpr size_t kShortestChunk = 8000;

}  // namespace

std::chrono::milliseconds chunk_period() {
    const char* value = std::getenv("QUILLARY_CHUNK_PERIOD_MS");
    if (!value) return kChunkPeriod;
    long long ms = 0;
    auto [end, ec] = std::from_chars(value, value + std::strlen(value), ms);
    if (ec != std::errc() || *end != '\0' || ms < 1) return kChunkPeriod;
    return std::chrono::milliseconds(ms);
}

bool prepare_chunk_audio(Recording& recording, ChunkBuffers& buffers) {
    // The tracks are taken out under their locks (cheap: their blocks move) and read in place;
    // once resampled their blocks are handed back for the audio of the next chunk.
    fill_system_track_to(recording, audio_host()->now(), ClockAfterFill::Keep);
    Track system_track;
    {
        std::lock_guard lock(recording.system_samples.mutex);
        system_track = recording.system_samples.samples.take();
    }
    Track mic_track;
    {
        std::lock_guard lock(recording.mic_samples.mutex);
        mic_track = recording.mic_samples.samples.take();
    }
    recording.system_taken += system_track.size();
    recording.mic_taken += mic_track.size();
    const uint32_t system_rate = read_rate(recording.system_rate);
    const uint32_t mic_rate = read_rate(recording.mic_rate);

    auto& b = buffers;
    resample_to_16k_into(system_track, system_rate, b.system16);
    resample_to_16k_into(mic_track, mic_rate, b.mic16);
    // Resampled, the blocks go back to their tracks for the next chunk's audio.
    const size_t system_blocks = system_track.size() / Track::kBlockSamples + 2;
    const size_t mic_blocks = mic_track.size() / Track::kBlockSamples + 2;
    {
        std::lock_guard lock(recording.system_samples.mutex);
        recording.system_samples.samples.recycle(std::move(system_track), system_blocks);
    }
    {
        std::lock_guard lock(recording.mic_samples.mutex);
        recording.mic_samples.samples.recycle(std::move(mic_track), mic_blocks);
    }
    if (b.system16.size() < kShortestChunk && b.mic16.size() < kShortestChunk) {
        // Too short to hold speech: dropped here, and so not worth a retry after a crash.
        if (recording.spool) recording.spool->push_chunk(recording.system_taken, recording.mic_taken, std::string());
        return false;
    }
    mix_system_and_mic_into(b.system16, b.mic16, b.mix, b.active);
    if (!encode_wav_into(b.mix, b.wav).ok()) b.wav.clear();
    return true;
}

void transcribe_pending_audio(Recording& recording, AppHandle& app, ChunkBuffers& buffers) {
    if (!prepare_chunk_audio(recording, buffers)) return;
    auto& b = buffers;
    auto spool_chunk = [&](const std::optional<std::string>& text) {
        if (recording.spool) recording.spool->push_chunk(recording.system_taken, recording.mic_taken, text);
    };
    const std::string_view bytes(reinterpret_cast<const char*>(b.wav.data()), b.wav.size());

    auto run = run_whisper_checked(bytes);
    {
        std::lock_guard lock(recording.untranscribed.mutex);
        auto& kept = recording.untranscribed;
        ++kept.chunks;
        if (!run.ok()) {
            ++kept.failed_chunks;
            kept.last_failure = run.error();
            kept.samples.insert(kept.samples.end(), b.mix.begin(), b.mix.end());
        }
    }
    if (!run.ok())
        spool_chunk(std::nullopt);
    else
        spool_chunk(run->value_or(std::string()));
    if (!run.ok() || !*run) return;
    const std::string& text = **run;
    {
        std::lock_guard lock(recording.transcript.mutex);
        if (!recording.transcript.text.empty()) recording.transcript.text += ' ';
        recording.transcript.text += text;
    }
    try {
        app.emit(kTranscriptChunkEvent, Json(text));
    } catch (...) {
        // The text is in the transcript; the page gets it with the stop's answer.
    }
}

void chunk_timer_thread(AppHandle& app, std::shared_ptr<Recording> recording, std::chrono::milliseconds period) {
    const auto steps = std::max<int64_t>(1, (period + kSleepStep - std::chrono::milliseconds(1)) / kSleepStep);
    const auto step = std::min(period, std::chrono::duration_cast<std::chrono::milliseconds>(kSleepStep));
    for (;;) {
        for (int64_t i = 0; i < steps && recording->running.load(); ++i) std::this_thread::sleep_for(step);
        if (!recording->running.load()) return;
        try {
            transcribe_pending_audio(*recording, app, recording->chunk_buffers);
        } catch (const std::exception& e) {
            // A chunk that threw (out of memory) is lost, but the recording goes on.
            std::fprintf(stderr, "[capture] live chunk failed: %s\n", e.what());
        }
    }
}

}  // namespace quillary
