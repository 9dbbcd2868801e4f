#include "capture/capture_commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <future>
#include <system_error>

#include "capture/audio_thread.h"
#include "capture/capture_state.h"
#include "capture/chunk_thread.h"
#include "capture/dsp.h"
#include "capture/recording_spool.h"
#include "core/base64.h"
#include "framework/app_handle.h"
#include "speech/speech_setup.h"
#include "speech/whisper_paths.h"
#include "speech/whisper_runner.h"

namespace quillary {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(5);
// Half a second at 16 kHz: a recording without text that is shorter holds nothing worth
// keeping on disk for a later transcription.
constexpr uint64_t kWorthKeeping = 8000;

// A single-precision number as JSON: the shortest decimal that reads back to the same float,
// so that 0.1f is written 0.1 and not as the double nearest to it.
Json float_json(float value) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return Json(static_cast<double>(value));
    *end = '\0';
    return Json(std::strtod(buf, nullptr));
}

std::string spool_failed_text(const std::string& why) {
    return "This recording can no longer be saved to disk as it goes (" + why +
           "). It carries on in memory: stop it as usual to keep it.";
}

// The new recording's copy on disk, when the notebook's folder is known. A folder that cannot
// be written leaves the recording in memory, and the page is told.
void open_spool(CaptureState& state, AppHandle& app, Recording& recording) {
    if (!state.spool_folder) return;
    std::optional<fs::path> folder;
    try {
        folder = state.spool_folder();
    } catch (const std::exception& e) {
        capture_log("spool folder: ", e.what());
    }
    if (!folder) return;
    auto current = state.current;
    const Recording* self = &recording;
    auto spool = RecordingSpool::open(*folder, new_spool_id(), [&app, current, self](const std::string& why) {
        // Only the recording the page is looking at is worth a word.
        if (current->is(self)) app.emit(kSpoolFailedEvent, Json(spool_failed_text(why)));
    });
    if (spool.ok()) {
        recording.spool = std::move(spool).value();
        return;
    }
    capture_log("the recording is not saved to disk as it goes (", spool.error() + "); it is kept in memory");
    try {
        app.emit(kSpoolFailedEvent, Json(spool_failed_text(spool.error())));
    } catch (...) {}
}

// Removes the spool once the answer is made, or keeps it (and names it in the answer) when the
// recording came back without text.
void settle_spool(Recording& recording, Json& answer, bool keep) {
    if (!recording.spool) return;
    recording.spool->finish();
    if (keep && !recording.spool->failed()) {
        answer["recording_id"] = recording.spool->id();
        return;
    }
    recording.spool->remove();
    recording.spool.reset();
}

// Whole-recording mode. The tracks stay as they are until the next start, so they are read in
// place: the audio thread has ended, and streams of older recordings write only into their own
// recordings. They are resampled, mixed and encoded in blocks straight into the Base64 text,
// whose room is reserved once; nothing of the recording's length is made on the way.
Result<Json> stop_whole_recording(Recording& recording, bool mic_active) {
    fill_system_track_to(recording, audio_host()->now(), ClockAfterFill::Clear);
    if (recording.spool) recording.spool->finish();
    const uint32_t system_rate = read_rate(recording.system_rate);
    const uint32_t mic_rate = read_rate(recording.mic_rate);

    CaptureResult result;
    uint64_t n = 0;
    {
        std::lock_guard system_lock(recording.system_samples.mutex);
        std::lock_guard mic_lock(recording.mic_samples.mutex);
        const Track& system = recording.system_samples.samples;
        const Track& mic = recording.mic_samples.samples;
        const MixPiece whole{0, system.size(), 0, mic.size()};
        const uint64_t expected = mixed_length(whole, system_rate, mic_rate);
        // A little room beyond the text lets the answer line be built around it in place.
        result.wav_base64.reserve(Base64Stream::encoded_size(kWavHeaderSize + 2 * expected) + 256);
        Base64Stream base64(result.wav_base64);
        TrackSource system_source(system);
        TrackSource mic_source(mic);
        const MixPiece pieces[] = {whole};
        n = TRY(stream_mixed_wav(system_source, system_rate, mic_source, mic_rate, pieces,
                                 [&base64](std::span<const uint8_t> bytes) -> Status {
                                     base64.append(bytes);
                                     return {};
                                 }));
        base64.finish();
    }
    // One run over the whole recording; without text the page transcribes the recording itself.
    // The program is asked only when it is there, since it needs the WAV bytes once more.
    if (whisper_cli_path() && whisper_model_path()) {
        auto wav = decode_base64(result.wav_base64);
        if (wav.ok())
            result.transcript =
                run_whisper(std::string_view(reinterpret_cast<const char*>(wav->data()), wav->size())).value_or("");
    }
    result.seconds = static_cast<float>(n) / 16000.0f;
    result.sample_count = n;
    result.mic_active = mic_active;
    const bool keep = result.transcript.empty() && n >= kWorthKeeping;
    Json answer = capture_result_json(std::move(result));
    settle_spool(recording, answer, keep);
    return answer;
}

// Live mode: the chunk thread has transcribed the recording in pieces; the rest since the last
// chunk is transcribed here. Chunks that could not be transcribed come back as one recording,
// so that the page can still transcribe them and nothing recorded is lost.
Result<Json> stop_live_recording(Recording& recording, AppHandle& app, std::thread chunk, bool mic_active) {
    if (chunk.joinable()) chunk.join();
    transcribe_pending_audio(recording, app, recording.chunk_buffers);
    {
        std::lock_guard lock(recording.system_clock.mutex);
        recording.system_clock.start.reset();
        recording.system_clock.frames_written = 0;
        recording.system_clock.rate = 0;
    }
    CaptureResult result;
    {
        std::lock_guard lock(recording.transcript.mutex);
        result.transcript = recording.transcript.text;
    }
    result.sample_count = result.transcript.size();
    result.mic_active = mic_active;

    std::vector<float> kept;
    size_t failed = 0, chunks = 0;
    std::string why;
    {
        std::lock_guard lock(recording.untranscribed.mutex);
        kept.swap(recording.untranscribed.samples);
        failed = recording.untranscribed.failed_chunks;
        chunks = recording.untranscribed.chunks;
        why = recording.untranscribed.last_failure;
        recording.untranscribed.failed_chunks = 0;
        recording.untranscribed.chunks = 0;
    }
    if (failed == 0) {
        Json answer = capture_result_json(std::move(result));
        settle_spool(recording, answer, false);
        return answer;
    }
    capture_log("", std::to_string(failed) + " of " + std::to_string(chunks) +
                        " live chunks could not be transcribed (" + why +
                        "); their audio is returned with the recording");
    auto wav = encode_wav(kept);
    if (!wav.ok()) {
        // The transcript is still worth having; only the kept audio is beyond the format.
        capture_log("untranscribed audio: ", wav.error());
        Json answer = capture_result_json(std::move(result));
        settle_spool(recording, answer, true);
        return answer;
    }
    result.wav_base64 = encode_base64(*wav);
    result.sample_count = kept.size();
    result.seconds = static_cast<float>(kept.size()) / 16000.0f;
    Json answer = capture_result_json(std::move(result));
    settle_spool(recording, answer, true);
    return answer;
}

// Starts the chunk thread when the speech program and its model are known; the recording is
// in whole-recording mode otherwise (or when no thread can be had).
void start_live_mode(CaptureState& state, AppHandle& app, const std::shared_ptr<Recording>& recording) {
    if (!whisper_cli_path() || !whisper_model_path()) return;
    std::thread chunk;
    try {
        chunk = std::thread(chunk_timer_thread, std::ref(app), recording, chunk_period());
    } catch (const std::system_error& e) {
        capture_log("chunk thread: ", e.what());
        return;
    }
    std::lock_guard lock(state.chunk_thread.mutex);
    state.chunk_thread.thread = std::move(chunk);
}

std::optional<fs::path> spool_folder(CaptureState& state) {
    if (!state.spool_folder) return std::nullopt;
    return state.spool_folder();
}

// The id of the spool the running recording writes, which no recovery may touch.
std::string running_spool(CaptureState& state) {
    auto recording = state.recording();
    if (!recording->running.load() || !recording->spool) return {};
    return recording->spool->id();
}

Result<SpooledRecording> find_recovered(CaptureState& state, const std::string& id) {
    auto folder = spool_folder(state);
    if (!is_spool_id(id) || !folder) return fail("There is no interrupted recording " + id + ".");
    if (id == running_spool(state)) return fail("That recording is still running.");
    std::error_code ec;
    if (!fs::is_directory(*folder / id, ec)) return fail("There is no interrupted recording " + id + ".");
    auto spool = read_spool(*folder / id);
    if (!spool.ok()) return fail("The interrupted recording " + id + " cannot be read: " + spool.error());
    return spool;
}

}  // namespace

Json capture_result_json(CaptureResult&& result) {
    Json out = Json::object();
    out["transcript"] = std::move(result.transcript);
    out["wav_base64"] = std::move(result.wav_base64);
    out["seconds"] = float_json(result.seconds);
    out["sample_count"] = result.sample_count;
    out["mic_active"] = result.mic_active;
    return out;
}

Result<Json> start_capture(CaptureState& state, AppHandle& app) {
    if (state.is_recording()) return Json(nullptr);

    auto recording = std::make_shared<Recording>();
    recording->running.store(true);
    open_spool(state, app, *recording);
    state.current->set(recording);

    AudioThreadParts parts;
    std::future<StartReport> report = parts.report.get_future();
    parts.host = audio_host();
    parts.recording = recording;
    parts.current = state.current;

    auto give_up = [&](Failure why) -> Result<Json> {
        recording->running.store(false);
        // Nothing of a recording that never started is worth keeping.
        if (recording->spool) {
            recording->spool->remove();
        }
        return why;
    };

    std::thread thread;
    try {
        thread = std::thread(audio_capture_thread, std::move(parts));
    } catch (const std::system_error& e) {
        return give_up(fail(std::string("cannot start the audio thread: ") + e.what()));
    }
    {
        std::lock_guard lock(state.audio_thread.mutex);
        // A thread left by a start that gave up waiting runs on by itself; it sees that its
        // recording is no longer the current one and closes its streams.
        if (state.audio_thread.thread && state.audio_thread.thread->joinable()) state.audio_thread.thread->detach();
        state.audio_thread.thread = std::move(thread);
    }

    StartReport outcome = fail(kTimedOutStartingCapture);
    if (report.wait_for(kStartTimeout) == std::future_status::ready) {
        try {
            outcome = report.get();
        } catch (const std::future_error&) {
            // The thread ended without a report.
        }
    }
    if (!outcome.ok()) return give_up(std::move(outcome).failure());

    start_live_mode(state, app, recording);
    return Json(nullptr);
}

Result<Json> stop_capture(CaptureState& state, AppHandle& app) {
    auto recording = state.recording();
    recording->running.store(false);
    {
        std::lock_guard lock(state.audio_thread.mutex);
        if (state.audio_thread.thread) {
            std::thread audio = std::move(*state.audio_thread.thread);
            state.audio_thread.thread.reset();
            if (audio.joinable()) audio.join();
        }
    }
    const bool mic_active = recording->mic_active.load();

    std::optional<std::thread> chunk;
    {
        std::lock_guard lock(state.chunk_thread.mutex);
        chunk = std::move(state.chunk_thread.thread);
        state.chunk_thread.thread.reset();
    }
    if (chunk) return stop_live_recording(*recording, app, std::move(*chunk), mic_active);
    return stop_whole_recording(*recording, mic_active);
}

Result<Json> list_recovered_recordings(CaptureState& state) {
    Json out = Json::array();
    auto folder = spool_folder(state);
    if (!folder) return out;
    for (const auto& r : find_spools(*folder, running_spool(state))) {
        Json item = Json::object();
        item["id"] = r.id;
        item["mic_active"] = r.mic_active();
        item["seconds"] = float_json(static_cast<float>(r.untranscribed_samples()) / 16000.0f);
        item["transcript"] = r.transcript();
        out.push_back(std::move(item));
    }
    return out;
}

Result<Json> transcribe_recovered_recording(CaptureState& state, const std::string& id) {
    SpooledRecording spool = TRY(find_recovered(state, id));
    auto system = TRY(SpoolTrackReader::open(spool, SpoolTrack::System));
    auto mic = TRY(SpoolTrackReader::open(spool, SpoolTrack::Mic));
    std::vector<MixPiece> pieces;
    for (const auto& s : spool.untranscribed())
        pieces.push_back({s.system_first, s.system_count, s.mic_first, s.mic_count});
    std::vector<uint8_t> wav;
    const uint64_t n = TRY(stream_mixed_wav(*system, spool.system_rate, *mic, spool.mic_rate, pieces,
                                            [&wav](std::span<const uint8_t> bytes) -> Status {
                                                wav.insert(wav.end(), bytes.begin(), bytes.end());
                                                return {};
                                            }));
    std::optional<std::string> text;
    if (n > 0) {
        auto run = run_whisper_checked(std::string_view(reinterpret_cast<const char*>(wav.data()), wav.size()));
        if (!run.ok())
            capture_log("interrupted recording " + id + ": ", run.error());
        else
            text = *run;
    }
    CaptureResult result;
    result.transcript = spool.transcript();
    result.mic_active = spool.mic_active();
    if (text || n == 0) {
        if (text && !text->empty()) {
            if (!result.transcript.empty()) result.transcript += ' ';
            result.transcript += *text;
        }
        result.sample_count = result.transcript.size();
        std::error_code ec;
        fs::remove_all(spool.path, ec);
        if (ec) capture_log("interrupted recording " + id + " could not be removed: ", system_text(ec));
        return capture_result_json(std::move(result));
    }
    result.wav_base64 = encode_base64(wav);
    result.sample_count = n;
    result.seconds = static_cast<float>(n) / 16000.0f;
    Json answer = capture_result_json(std::move(result));
    answer["recording_id"] = id;
    return answer;
}

Result<Json> discard_recovered_recording(CaptureState& state, const std::string& id) {
    auto folder = spool_folder(state);
    if (!is_spool_id(id) || !folder) return fail("There is no interrupted recording " + id + ".");
    if (id == running_spool(state)) return fail("That recording is still running.");
    std::error_code ec;
    if (!fs::is_directory(*folder / id, ec)) return fail("There is no interrupted recording " + id + ".");
    fs::remove_all(*folder / id, ec);
    if (ec) return fail("The interrupted recording " + id + " could not be removed: " + system_text(ec));
    return Json(nullptr);
}

namespace {

// The answer's keys in their declared order, then any others (a kept recording's id). The text is
// written around the Base64 audio in place, so a long recording's answer is never copied.
constexpr std::array<std::string_view, 5> kAnswerOrder{"transcript", "wav_base64", "seconds", "sample_count",
                                                       "mic_active"};

Result<Json> in_answer_order(Result<Json> result) {
    if (!result.ok() || !result->is_object()) return result;
    auto& object = result->get_ref<Json::object_t&>();
    std::string before = "{";
    std::string after;
    std::string wav;
    std::string* out = &before;
    bool first = true;
    bool have_wav = false;
    auto write = [&](const std::string& key, Json& item) {
        if (!first) *out += ',';
        first = false;
        append_json_string(*out, key);
        *out += ':';
        if (key == "wav_base64" && item.is_string()) {
            // Base64 text needs no escapes.
            *out += '"';
            wav = std::move(item.get_ref<Json::string_t&>());
            have_wav = true;
            out = &after;
            *out += '"';
            return;
        }
        append_json(*out, item);
    };
    for (std::string_view key : kAnswerOrder) {
        auto it = object.find(std::string(key));
        if (it != object.end()) write(it->first, it->second);
    }
    for (auto& [key, item] : object)
        if (std::find(kAnswerOrder.begin(), kAnswerOrder.end(), key) == kAnswerOrder.end()) write(key, item);
    *out += '}';
    if (!have_wav) return prewritten_json(std::move(before));
    // Room for the answer's envelope too, which json_line writes around it.
    wav.reserve(before.size() + wav.size() + after.size() + 64);
    wav.insert(0, before);
    wav += after;
    return prewritten_json(std::move(wav));
}

}  // namespace

std::vector<Command> capture_commands(CaptureState& state) {
    return {
        {"start_capture", Mode::Sync, [&state](const Args&, AppHandle& app) { return start_capture(state, app); }},
        {"stop_capture", Mode::Sync,
         [&state](const Args&, AppHandle& app) { return in_answer_order(stop_capture(state, app)); }},
        {"list_recovered_recordings", Mode::Sync,
         [&state](const Args&, AppHandle&) { return list_recovered_recordings(state); }},
        {"transcribe_recovered_recording", Mode::Async,
         [&state](const Args& args, AppHandle&) -> Result<Json> {
             const std::string id = TRY(args.text("id"));
             return transcribe_recovered_recording(state, id);
         }},
        {"discard_recovered_recording", Mode::Sync,
         [&state](const Args& args, AppHandle&) -> Result<Json> {
             const std::string id = TRY(args.text("id"));
             return discard_recovered_recording(state, id);
         }},
        {"speech_setup_status", Mode::Sync,
         [](const Args&, AppHandle&) -> Result<Json> { return speech_setup_json(speech_setup_status()); }},
    };
}

}  // namespace quillary
