#include "capture/recovered_recordings.h"

#include <optional>
#include <system_error>
#include <utility>

#include "capture/audio_thread.h"
#include "capture/capture_answers.h"
#include "capture/capture_state.h"
#include "capture/mix.h"
#include "capture/spool_reader.h"
#include "capture/wav.h"
#include "core/base64.h"
#include "speech/speech_setup.h"
#include "speech/whisper_runner.h"

namespace quillary {
namespace {

// Recovered audio up to this length comes back to the page for its own transcription when the
// speech program fails; a longer one stays on disk (its WAV text would be hundreds of MB).
constexpr uint64_t kPageAudioLimit = 10 * 60 * kSpeechRate;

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

}  // namespace quillary
