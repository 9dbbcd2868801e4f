#include "capture/chunk_thread.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "capture/dsp.h"
#include "speech/whisper_runner.h"
#include "framework/app_handle.h"
#include "platform/audio.h"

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

void transcribe_pending_audio(const ChunkParts& parts, AppHandle& app) {
    Track system_track;
    {
        std::lock_guard clock_lock(parts.system_clock->mutex);
        std::lock_guard buffer_lock(parts.system_samples->mutex);
        fill_silence_gap(*parts.system_clock, parts.system_samples->samples, 0, audio_host()->now());
        system_track = parts.system_samples->samples.take();
    }
    Track mic_track;
    {
        std::lock_guard lock(parts.mic_samples->mutex);
        mic_track = parts.mic_samples->samples.take();
    }
    const uint32_t system_rate = read_rate(*parts.system_rate);
    const uint32_t mic_rate = read_rate(*parts.mic_rate);

    std::vector<float> system16 = resample_to_16k(system_track.to_vector(), system_rate);
    system_track.clear();
    std::vector<float> mic16 = resample_to_16k(mic_track.to_vector(), mic_rate);
    mic_track.clear();
    if (system16.size() < kShortestChunk && mic16.size() < kShortestChunk) return;

    std::vector<float> mix = mix_system_and_mic(system16, mic16);
    std::vector<float>().swap(system16);
    std::vector<float>().swap(mic16);
    auto wav = encode_wav(mix);
    std::string_view bytes;
    if (wav.ok()) bytes = std::string_view(reinterpret_cast<const char*>(wav->data()), wav->size());

    auto run = run_whisper_checked(bytes);
    {
        std::lock_guard lock(parts.untranscribed->mutex);
        auto& kept = *parts.untranscribed;
        ++kept.chunks;
        if (!run.ok()) {
            ++kept.failed_chunks;
            kept.last_failure = run.error();
            kept.samples.insert(kept.samples.end(), mix.begin(), mix.end());
        }
    }
    if (!run.ok() || !*run) return;
    const std::string& text = **run;
    {
        std::lock_guard lock(parts.transcript->mutex);
        if (!parts.transcript->text.empty()) parts.transcript->text += ' ';
        parts.transcript->text += text;
    }
    try {
        app.emit(kTranscriptChunkEvent, Json(text));
    } catch (...) {
        // The text is in the transcript; the page gets it with the stop's answer.
    }
}

void chunk_timer_thread(AppHandle& app, ChunkParts parts, std::chrono::milliseconds period) {
    const auto steps = std::max<int64_t>(1, (period + kSleepStep - std::chrono::milliseconds(1)) / kSleepStep);
    const auto step = std::min(period, std::chrono::duration_cast<std::chrono::milliseconds>(kSleepStep));
    for (;;) {
        for (int64_t i = 0; i < steps && parts.recording->load(); ++i) std::this_thread::sleep_for(step);
        if (!parts.recording->load()) return;
        try {
            transcribe_pending_audio(parts, app);
        } catch (const std::exception& e) {
            // A chunk that threw (out of memory) is lost, but the recording goes on.
            std::fprintf(stderr, "[capture] live chunk failed: %s\n", e.what());
        }
    }
}

}  // namespace quillary
