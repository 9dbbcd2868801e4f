#include "capture/capture_stop.h"

#include <thread>

#include "capture/audio_thread.h"
#include "capture/capture_answers.h"
#include "capture/capture_state.h"
#include "capture/chunk_thread.h"
#include "capture/mix.h"
#include "capture/recording_spool.h"
#include "capture/sample_source.h"
#include "capture/wav.h"
#include "core/base64.h"
#include "speech/speech_setup.h"
#include "speech/whisper_runner.h"

namespace quillary {
namespace {

// A stop's end for the spool: all of it on disk and marked stopped, kept until the next start
// or a discard. One that failed on the way is incomplete and goes; the answer names the spool
// when audio without words is left, so that the page can retry or discard it.
enum class Words { Complete, Missing };

void settle_spool(CaptureState& state, Recording& recording, Json& answer, Words words) {
    RecordingSpool* spool = recording.spool();
    if (!spool) return;
    spool->finish(SpoolEnd::Stopped);
    if (spool->failed()) {
        recording.release_spool()->remove();
        return;
    }
    note_given(state, spool->id());
    if (words == Words::Missing) answer["recording_id"] = spool->id();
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
    const Words words = result.transcript.empty() && n >= kShortestSpeech ? Words::Missing : Words::Complete;
    Json answer = capture_result_json(std::move(result));
    settle_spool(state, recording, answer, words);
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
        settle_spool(state, recording, answer, Words::Complete);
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
        settle_spool(state, recording, answer, Words::Missing);
        return answer;
    }
    result.wav_base64 = encode_base64(*wav);
    result.sample_count = kept.samples.size();
    result.seconds = speech_seconds(kept.samples.size());
    Json answer = capture_result_json(std::move(result));
    settle_spool(state, recording, answer, Words::Missing);
    return answer;
}

}  // namespace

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

}  // namespace quillary
