#include "capture/capture_commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <future>
#include <set>
#include <system_error>

#include "capture/audio_thread.h"
#include "capture/capture_state.h"
#include "capture/chunk_thread.h"
#include "capture/mix.h"
#include "capture/recording_spool.h"
#include "capture/sample_source.h"
#include "capture/wav.h"
#include "core/base64.h"
#include "framework/app_handle.h"
#include "speech/speech_setup.h"
#include "speech/whisper_runner.h"

namespace quillary {
namespace {

// Recovered audio up to this length comes back to the page for its own transcription when the
// speech program fails; a longer one stays on disk (its WAV text would be hundreds of MB).
constexpr uint64_t kPageAudioLimit = 10 * 60 * kSpeechRate;

constexpr const char* kStillFinishing = "The last recording is still being finished.";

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

std::optional<fs::path> spool_folder(CaptureState& state) {
    if (!state.spool_folder) return std::nullopt;
    try {
        return state.spool_folder();
    } catch (const std::exception& e) {
        capture_log("spool folder: ", e.what());
        return std::nullopt;
    }
}

void note_given(CaptureState& state, const std::string& id) {
    std::lock_guard lock(state.given_mutex);
    state.given.insert(id);
}

// The new recording's copy on disk, when the notebook's folder is known. A folder that cannot
// be written leaves the recording in memory, and the page is told.
void open_spool(CaptureState& state, AppHandle& app, Recording& recording) {
    auto folder = spool_folder(state);
    if (!folder) return;
    auto current = state.current;
    const Recording* self = &recording;
    auto spool = RecordingSpool::open(*folder, new_spool_id(), [&app, current, self](const std::string& why) {
        // Only the recording the page is looking at is worth a word.
        if (current->is(self)) app.emit(kSpoolFailedEvent, Json(spool_failed_text(why)));
    });
    if (spool.ok()) {
        recording.attach_spool(std::move(spool).value());
        return;
    }
    capture_log("the recording is not saved to disk as it goes (", spool.error() + "); it is kept in memory");
    try {
        app.emit(kSpoolFailedEvent, Json(spool_failed_text(spool.error())));
    } catch (...) {}
}

// After a successful start: the calls whose words the page had and that are fully transcribed
// are done with; their spools go. Audio still without words stays until Retry or Discard.
void remove_finished_calls(CaptureState& state) {
    auto folder = spool_folder(state);
    std::set<std::string> given;
    {
        std::lock_guard lock(state.given_mutex);
        given.swap(state.given);
    }
    if (!folder) return;
    for (const auto& id : given) {
        const fs::path dir = *folder / id;
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) continue;
        auto claim = claim_spool(dir);
        if (!claim.ok()) continue;
        auto spool = read_spool(dir);
        if (!spool.ok() || spool->untranscribed_samples() >= kShortestSpeech) {
            // Not done with: it is offered again at the next start of the program.
            continue;
        }
        fs::remove_all(dir, ec);
        if (ec) capture_log("the recording " + id + " could not be removed: ", system_text(ec));
    }
}

// A stop's end for the spool: all of it on disk and marked stopped, kept until the next start
// or a discard. One that failed on the way is incomplete and goes; the answer names the spool
// when audio without words is left, so that the page can retry or discard it.
void settle_spool(CaptureState& state, Recording& recording, Json& answer, bool words_missing) {
    RecordingSpool* spool = recording.spool();
    if (!spool) return;
    spool->finish(SpoolEnd::Stopped);
    if (spool->failed()) {
        recording.release_spool()->remove();
        return;
    }
    note_given(state, spool->id());
    if (words_missing) answer["recording_id"] = spool->id();
}

// Whole-recording mode. The tracks stay as they are until the next start, so they are read in
// place: the audio thread has ended, and streams of older recordings write only into their own
// recordings. They are resampled, mixed and encoded once, in blocks, into the Base64 text and
// (when the speech program is there) its WAV file; nothing of the recording's length is made
// in memory on the way but the Base64 text.
Result<Json> stop_whole_recording(CaptureState& state, Recording& recording, bool mic_active) {
    recording.fill_to(audio_host()->now(), ClockAfterFill::Clear);
    std::optional<WhisperInput> input;
    if (speech_ready()) {
        auto made = WhisperInput::create();
        if (made.ok())
            input.emplace(std::move(made).value());
        else
            capture_log("", made.error());
    }

    CaptureResult result;
    const uint64_t n = TRY(recording.read_tracks([&](const Track& system, const Track& mic) -> Result<uint64_t> {
        const uint32_t system_rate = recording.rate(SpoolTrack::System);
        const uint32_t mic_rate = recording.rate(SpoolTrack::Mic);
        const MixPiece whole{0, system.size(), 0, mic.size()};
        const uint64_t expected = mixed_length(whole, system_rate, mic_rate);
        // A little room beyond the text lets the answer line be built around it in place.
        result.wav_base64.reserve(Base64Stream::encoded_size(kWavHeaderSize + 2 * expected) + 256);
        Base64Stream base64(result.wav_base64);
        TrackSource system_source(system);
        TrackSource mic_source(mic);
        const MixPiece pieces[] = {whole};
        const uint64_t samples = TRY(stream_mixed_wav(system_source, system_rate, mic_source, mic_rate, pieces,
                                                      [&](std::span<const uint8_t> bytes) -> Status {
                                                          base64.append(bytes);
                                                          if (input && !input->append(bytes).ok()) input.reset();
                                                          return {};
                                                      }));
        base64.finish();
        return samples;
    }));
    // One run over the whole recording; without text the page transcribes the recording itself.
    if (input) {
        auto run = input->run();
        if (run.ok()) {
            result.transcript = run->value_or("");
            recording.whole_transcribed(*run);
        } else {
            capture_log("the whole recording: ", run.error());
        }
    }
    result.seconds = speech_seconds(n);
    result.sample_count = n;
    result.mic_active = mic_active;
    const bool words_missing = result.transcript.empty() && n >= kShortestSpeech;
    Json answer = capture_result_json(std::move(result));
    settle_spool(state, recording, answer, words_missing);
    return answer;
}

// Live mode: the chunk thread has transcribed the recording in pieces; the rest since the last
// chunk is transcribed here. Chunks that could not be transcribed come back as one recording,
// so that the page can still transcribe them and nothing recorded is lost.
Result<Json> stop_live_recording(CaptureState& state, Recording& recording, AppHandle& app, std::thread chunk,
                                 bool mic_active) {
    if (chunk.joinable()) chunk.join();
    transcribe_pending_audio(recording, app, recording.chunk_buffers());
    recording.fill_to(audio_host()->now(), ClockAfterFill::Clear);
    CaptureResult result;
    result.transcript = recording.transcript();
    result.sample_count = result.transcript.size();
    result.mic_active = mic_active;

    UntranscribedAudio kept = recording.take_untranscribed();
    if (kept.failed_chunks == 0) {
        Json answer = capture_result_json(std::move(result));
        settle_spool(state, recording, answer, false);
        return answer;
    }
    capture_log("", std::to_string(kept.failed_chunks) + " of " + std::to_string(kept.chunks) +
                        " live chunks could not be transcribed (" + kept.last_failure +
                        "); their audio is returned with the recording");
    auto wav = encode_wav(kept.samples);
    if (!wav.ok()) {
        // The transcript is still worth having; only the kept audio is beyond the format.
        capture_log("untranscribed audio: ", wav.error());
        Json answer = capture_result_json(std::move(result));
        settle_spool(state, recording, answer, true);
        return answer;
    }
    result.wav_base64 = encode_base64(*wav);
    result.sample_count = kept.samples.size();
    result.seconds = speech_seconds(kept.samples.size());
    Json answer = capture_result_json(std::move(result));
    settle_spool(state, recording, answer, true);
    return answer;
}

// Starts the chunk thread when the speech program and its model are known; the recording is
// in whole-recording mode otherwise (or when no thread can be had).
void start_live_mode(CaptureState& state, AppHandle& app, const std::shared_ptr<Recording>& recording) {
    if (!speech_ready()) return;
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

// The id of the spool the running recording writes, which no recovery may touch.
std::string running_spool(CaptureState& state) {
    auto recording = state.recording();
    if (!recording->running() || !recording->spool()) return {};
    return recording->spool()->id();
}

std::string no_such_recording(const std::string& id) { return "There is no interrupted recording " + id + "."; }

// A spool of the current notebook by id, with its lock held for the caller's work.
Result<std::pair<fs::path, FileLock>> claim_recovered(CaptureState& state, const std::string& id) {
    auto folder = spool_folder(state);
    if (!is_spool_id(id) || !folder) return fail(no_such_recording(id));
    if (id == running_spool(state)) return fail(kSpoolStillRunning);
    std::error_code ec;
    if (!fs::is_directory(*folder / id, ec)) return fail(no_such_recording(id));
    FileLock lock = TRY(claim_spool(*folder / id));
    return std::pair{*folder / id, std::move(lock)};
}

// The untranscribed parts of a spool mixed into one WAV file, in blocks, to `sink`.
Result<uint64_t> stream_untranscribed(const SpooledRecording& spool, const ByteSink& sink) {
    auto system = TRY(SpoolTrackReader::open(spool, SpoolTrack::System));
    auto mic = TRY(SpoolTrackReader::open(spool, SpoolTrack::Mic));
    const std::vector<MixPiece> pieces = spool.untranscribed();
    return stream_mixed_wav(*system, spool.system_rate, *mic, spool.mic_rate, pieces, sink);
}

// Runs the speech program on a spool's audio without words, read from the files. Nothing when
// the program is not there or failed (said on stderr).
std::optional<std::string> transcribe_spool_audio(const SpooledRecording& spool, uint64_t& samples) {
    samples = spool.untranscribed_samples();
    if (samples == 0 || !speech_ready()) return std::nullopt;
    auto input = WhisperInput::create();
    if (!input.ok()) {
        capture_log("interrupted recording " + spool.id + ": ", input.error());
        return std::nullopt;
    }
    auto written = stream_untranscribed(
        spool, [&input](std::span<const uint8_t> bytes) -> Status { return input->append(bytes); });
    auto run = written.ok() ? input->run() : Result<std::optional<std::string>>(std::move(written).failure());
    if (!run.ok()) {
        capture_log("interrupted recording " + spool.id + ": ", run.error());
        return std::nullopt;
    }
    return run->value_or(std::string());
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
    std::unique_lock control(state.control, std::try_to_lock);
    if (!control) return fail(kStillFinishing);

    auto recording = std::make_shared<Recording>();
    recording->set_running(true);
    open_spool(state, app, *recording);
    state.current->set(recording);

    AudioThreadParts parts;
    std::future<StartReport> report = parts.report.get_future();
    parts.host = audio_host();
    parts.recording = recording;
    parts.current = state.current;

    auto give_up = [&](Failure why) -> Result<Json> {
        recording->set_running(false);
        // Nothing of a recording that never started is worth keeping.
        if (auto spool = recording->release_spool()) spool->remove();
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

    remove_finished_calls(state);
    start_live_mode(state, app, recording);
    return Json(nullptr);
}

Result<Json> stop_capture(CaptureState& state, AppHandle& app) {
    std::lock_guard control(state.control);
    auto recording = state.recording();
    recording->set_running(false);
    if (auto audio = state.audio_thread.take(); audio && audio->joinable()) audio->join();
    // Everything recorded goes to disk now, before the last transcription.
    if (auto* spool = recording->spool()) spool->flush();
    const bool mic_active = recording->mic_active();

    if (auto chunk = state.chunk_thread.take())
        return stop_live_recording(state, *recording, app, std::move(*chunk), mic_active);
    return stop_whole_recording(state, *recording, mic_active);
}

Result<Json> list_recovered_recordings(CaptureState& state) {
    Json out = Json::array();
    auto folder = spool_folder(state);
    if (!folder) return out;
    for (const auto& r : find_spools(*folder)) {
        Json item = Json::object();
        item["id"] = r.id;
        item["mic_active"] = r.mic_active();
        item["seconds"] = float_json(speech_seconds(r.untranscribed_samples()));
        item["transcript"] = r.transcript();
        item["whole_seconds"] = float_json(speech_seconds(r.whole_samples()));
        item["stopped"] = r.stopped;
        out.push_back(std::move(item));
        note_given(state, r.id);
    }
    return out;
}

Result<Json> transcribe_recovered_recording(CaptureState& state, const std::string& id) {
    auto [dir, lock] = TRY(claim_recovered(state, id));
    auto spool = read_spool(dir);
    if (!spool.ok()) return fail("The interrupted recording " + id + " cannot be read: " + spool.error());
    uint64_t n = 0;
    std::optional<std::string> text = transcribe_spool_audio(*spool, n);
    CaptureResult result;
    result.transcript = spool->transcript();
    result.mic_active = spool->mic_active();
    if (text || n == 0) {
        if (text && !text->empty()) {
            if (!result.transcript.empty()) result.transcript += ' ';
            result.transcript += *text;
        }
        result.sample_count = result.transcript.size();
        std::error_code ec;
        fs::remove_all(dir, ec);
        if (ec) capture_log("interrupted recording " + id + " could not be removed: ", system_text(ec));
        return capture_result_json(std::move(result));
    }
    if (n > kPageAudioLimit)
        return fail("The speech program could not transcribe this recording. Its audio stays on disk: Retry once "
                    "the speech program works.");
    // Short enough for the page to transcribe itself; the spool stays until it has.
    Base64Stream base64(result.wav_base64);
    TRY(stream_untranscribed(*spool, [&base64](std::span<const uint8_t> bytes) -> Status {
        base64.append(bytes);
        return {};
    }));
    base64.finish();
    result.sample_count = n;
    result.seconds = speech_seconds(n);
    Json answer = capture_result_json(std::move(result));
    answer["recording_id"] = id;
    return answer;
}

Result<Json> discard_recovered_recording(CaptureState& state, const std::string& id) {
    auto [dir, lock] = TRY(claim_recovered(state, id));
    std::error_code ec;
    fs::remove_all(dir, ec);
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
        // Off the window's thread: the last transcription may take a while.
        {"stop_capture", Mode::Async,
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
