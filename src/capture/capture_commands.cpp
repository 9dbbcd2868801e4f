#include "capture/capture_commands.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <future>
#include <system_error>

#include "capture/audio_thread.h"
#include "core/base64.h"
#include "capture/capture_state.h"
#include "capture/chunk_thread.h"
#include "capture/dsp.h"
#include "speech/speech_setup.h"
#include "speech/whisper_paths.h"
#include "speech/whisper_runner.h"

namespace quillary {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(5);

// A single-precision number as JSON: the shortest decimal that reads back to the same float,
// so that 0.1f is written 0.1 and not as the double nearest to it.
Json float_json(float value) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return Json(static_cast<double>(value));
    *end = '\0';
    return Json(std::strtod(buf, nullptr));
}

template <class T>
void release(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

// Everything a new recording starts from: empty tracks and transcript, a clock that no old
// stream can pad from, and the new generation in every part the streams write to.
void reset_for_recording(CaptureState& state, uint64_t generation) {
    {
        std::lock_guard lock(state.system_samples->mutex);
        state.system_samples->samples.clear();
        state.system_samples->generation = generation;
    }
    {
        std::lock_guard lock(state.mic_samples->mutex);
        state.mic_samples->samples.clear();
        state.mic_samples->generation = generation;
    }
    {
        std::lock_guard lock(state.transcript->mutex);
        state.transcript->text.clear();
    }
    {
        std::lock_guard lock(state.untranscribed->mutex);
        std::vector<float>().swap(state.untranscribed->samples);
        state.untranscribed->failed_chunks = 0;
        state.untranscribed->chunks = 0;
        state.untranscribed->last_failure.clear();
    }
    {
        std::lock_guard lock(state.system_clock->mutex);
        state.system_clock->start.reset();
        state.system_clock->frames_written = 0;
        state.system_clock->rate = 0;
        state.system_clock->generation = generation;
    }
    for (SampleRate* rate : {state.system_rate.get(), state.mic_rate.get()}) {
        std::lock_guard lock(rate->mutex);
        rate->generation = generation;
    }
}

void clear_clock(StreamClock& clock) {
    clock.start.reset();
    clock.frames_written = 0;
    clock.rate = 0;
}

// The rest of the system track up to now as silence. The clock is cleared after this final
// fill, so that a stop repeated later does not pad the time in between.
void fill_system_track_to_now(CaptureState& state) {
    std::lock_guard clock_lock(state.system_clock->mutex);
    std::lock_guard buffer_lock(state.system_samples->mutex);
    auto& clock = *state.system_clock;
    fill_silence_gap(clock, state.system_samples->samples, 0, audio_host()->now());
    clear_clock(clock);
}

std::vector<float> resample_track(SampleBuffer& buffer, uint32_t rate) {
    std::lock_guard lock(buffer.mutex);
    return resample_to_16k(buffer.samples, rate);
}

ChunkParts chunk_parts(CaptureState& state) {
    return ChunkParts{state.recording,   state.system_samples, state.system_clock, state.mic_samples,
                      state.system_rate, state.mic_rate,       state.transcript,   state.untranscribed};
}

// Whole-recording mode. The tracks stay as they are until the next start, so they are read in
// place rather than copied: the audio thread has ended, and streams of older recordings are
// kept out by their generation. Each intermediate is freed as soon as the next step has it;
// an hour-long stop then needs about half the size of the tracks on top of them.
Result<CaptureResult> stop_whole_recording(CaptureState& state, bool mic_active) {
    fill_system_track_to_now(state);
    const uint32_t system_rate = read_rate(*state.system_rate);
    const uint32_t mic_rate = read_rate(*state.mic_rate);

    std::vector<float> system16 = resample_track(*state.system_samples, system_rate);
    std::vector<float> mic16 = resample_track(*state.mic_samples, mic_rate);
    std::vector<float> mix = mix_system_and_mic(system16, mic16);
    release(system16);
    release(mic16);
    const uint64_t n = mix.size();

    auto wav = encode_wav(mix);
    release(mix);
    if (!wav.ok()) return std::move(wav).failure();

    CaptureResult result;
    result.wav_base64 = encode_base64(*wav);
    // One run over the whole recording; without text the page transcribes the recording itself.
    result.transcript =
        run_whisper(std::string_view(reinterpret_cast<const char*>(wav->data()), wav->size())).value_or("");
    release(*wav);
    result.seconds = static_cast<float>(n) / 16000.0f;
    result.sample_count = n;
    result.mic_active = mic_active;
    return result;
}

// Live mode: the chunk thread has transcribed the recording in pieces; the rest since the last
// chunk is transcribed here. Chunks that could not be transcribed come back as one recording,
// so that the page can still transcribe them and nothing recorded is lost.
Result<CaptureResult> stop_live_recording(CaptureState& state, AppHandle& app, std::thread chunk, bool mic_active) {
    if (chunk.joinable()) chunk.join();
    transcribe_pending_audio(chunk_parts(state), app);
    {
        std::lock_guard lock(state.system_clock->mutex);
        clear_clock(*state.system_clock);
    }
    CaptureResult result;
    {
        std::lock_guard lock(state.transcript->mutex);
        result.transcript = state.transcript->text;
    }
    result.sample_count = result.transcript.size();
    result.mic_active = mic_active;

    std::vector<float> kept;
    size_t failed = 0, chunks = 0;
    std::string why;
    {
        std::lock_guard lock(state.untranscribed->mutex);
        kept.swap(state.untranscribed->samples);
        failed = state.untranscribed->failed_chunks;
        chunks = state.untranscribed->chunks;
        why = state.untranscribed->last_failure;
        state.untranscribed->failed_chunks = 0;
        state.untranscribed->chunks = 0;
    }
    if (failed == 0) return result;
    capture_log("", std::to_string(failed) + " of " + std::to_string(chunks) +
                        " live chunks could not be transcribed (" + why +
                        "); their audio is returned with the recording");
    auto wav = encode_wav(kept);
    if (!wav.ok()) {
        // The transcript is still worth having; only the kept audio is beyond the format.
        capture_log("untranscribed audio: ", wav.error());
        return result;
    }
    result.wav_base64 = encode_base64(*wav);
    result.sample_count = kept.size();
    result.seconds = static_cast<float>(kept.size()) / 16000.0f;
    return result;
}

// Starts the chunk thread when the speech program and its model are known; the recording is
// in whole-recording mode otherwise (or when no thread can be had).
void start_live_mode(CaptureState& state, AppHandle& app) {
    if (!whisper_cli_path() || !whisper_model_path()) return;
    std::thread chunk;
    try {
        chunk = std::thread(chunk_timer_thread, std::ref(app), chunk_parts(state), chunk_period());
    } catch (const std::system_error& e) {
        capture_log("chunk thread: ", e.what());
        return;
    }
    std::lock_guard lock(state.chunk_thread.mutex);
    state.chunk_thread.thread = std::move(chunk);
}

}  // namespace

Json capture_result_json(const CaptureResult& result) {
    Json out = Json::object();
    out["transcript"] = result.transcript;
    out["wav_base64"] = result.wav_base64;
    out["seconds"] = float_json(result.seconds);
    out["sample_count"] = result.sample_count;
    out["mic_active"] = result.mic_active;
    return out;
}

Result<Json> start_capture(CaptureState& state, AppHandle& app) {
    if (state.recording->load()) return Json(nullptr);

    const uint64_t generation = state.generation->fetch_add(1) + 1;
    reset_for_recording(state, generation);
    state.recording->store(true);

    AudioThreadParts parts;
    std::future<StartReport> report = parts.report.get_future();
    parts.host = audio_host();
    parts.system_rate = state.system_rate;
    parts.system_samples = state.system_samples;
    parts.system_clock = state.system_clock;
    parts.mic_rate = state.mic_rate;
    parts.mic_samples = state.mic_samples;
    parts.mic_active = state.mic_active;
    parts.recording = state.recording;
    parts.generation = generation;
    parts.current_generation = state.generation;

    std::thread thread;
    try {
        thread = std::thread(audio_capture_thread, std::move(parts));
    } catch (const std::system_error& e) {
        state.recording->store(false);
        return fail(std::string("cannot start the audio thread: ") + e.what());
    }
    {
        std::lock_guard lock(state.audio_thread.mutex);
        // A thread left by a start that gave up waiting runs on by itself; it sees the newer
        // generation and closes its streams.
        if (state.audio_thread.thread && state.audio_thread.thread->joinable()) state.audio_thread.thread->detach();
        state.audio_thread.thread = std::move(thread);
    }

    StartReport outcome = std::string(kTimedOutStartingCapture);
    if (report.wait_for(kStartTimeout) == std::future_status::ready) {
        try {
            outcome = report.get();
        } catch (const std::future_error&) {
            // The thread ended without a report.
        }
    }
    if (outcome) {
        state.recording->store(false);
        return fail(*outcome);
    }

    start_live_mode(state, app);
    return Json(nullptr);
}

Result<Json> stop_capture(CaptureState& state, AppHandle& app) {
    state.recording->store(false);
    {
        std::lock_guard lock(state.audio_thread.mutex);
        if (state.audio_thread.thread) {
            std::thread audio = std::move(*state.audio_thread.thread);
            state.audio_thread.thread.reset();
            if (audio.joinable()) audio.join();
        }
    }
    const bool mic_active = state.mic_is_active();

    std::optional<std::thread> chunk;
    {
        std::lock_guard lock(state.chunk_thread.mutex);
        chunk = std::move(state.chunk_thread.thread);
        state.chunk_thread.thread.reset();
    }
    if (chunk) {
        auto live = stop_live_recording(state, app, std::move(*chunk), mic_active);
        if (!live.ok()) return std::move(live).failure();
        return capture_result_json(*live);
    }
    auto result = stop_whole_recording(state, mic_active);
    if (!result.ok()) return std::move(result).failure();
    return capture_result_json(*result);
}

std::vector<Command> capture_commands(CaptureState& state) {
    return {
        {"start_capture", Mode::Sync, [&state](const Args&, AppHandle& app) { return start_capture(state, app); }},
        {"stop_capture", Mode::Sync, [&state](const Args&, AppHandle& app) { return stop_capture(state, app); }},
        {"speech_setup_status", Mode::Sync,
         [](const Args&, AppHandle&) -> Result<Json> { return speech_setup_json(speech_setup_status()); }},
    };
}

}  // namespace quillary
