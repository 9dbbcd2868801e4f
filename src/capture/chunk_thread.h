#pragma once
// Live transcription: a thread that every chunk period takes the audio gathered since the last
// chunk, transcribes it and sends the text to the page as "transcript-chunk".
//
// A chunk whose transcription fails (the program missing, crashing, exiting with an error or
// running past its time limit) keeps its 16 kHz mix, so that stop_capture can hand the audio
// to the page instead of losing it.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/sample_buffer.h"

namespace quillary {

class AppHandle;

inline constexpr const char* kTranscriptChunkEvent = "transcript-chunk";
inline constexpr std::chrono::milliseconds kChunkPeriod{25000};

// The 16 kHz audio of the live chunks that could not be transcribed, in recording order.
struct UntranscribedAudio {
    std::mutex mutex;
    std::vector<float> samples;
    size_t failed_chunks = 0;
    size_t chunks = 0;  // every chunk that was sent to the program
    std::string last_failure;
};

// The parts of the capture state that the chunk transcription works on.
struct ChunkParts {
    std::shared_ptr<std::atomic<bool>> recording;
    std::shared_ptr<SampleBuffer> system_samples;
    std::shared_ptr<StreamClock> system_clock;
    std::shared_ptr<SampleBuffer> mic_samples;
    std::shared_ptr<SampleRate> system_rate;
    std::shared_ptr<SampleRate> mic_rate;
    std::shared_ptr<SharedText> transcript;
    std::shared_ptr<UntranscribedAudio> untranscribed;
};

// The period between chunks: 25 s, or QUILLARY_CHUNK_PERIOD_MS (whole milliseconds, at least
// 1), which tests use to see several chunks in a short recording.
std::chrono::milliseconds chunk_period();

// Takes both tracks out (the system track first filled with silence up to now), resamples,
// mixes and encodes them and runs the program. Text goes to the transcript and to the page;
// less than half a second of audio is dropped; a failed run keeps the mix.
void transcribe_pending_audio(const ChunkParts& parts, AppHandle& app);

// The body of the chunk thread: waits `period` in steps of 100 ms while the recording runs,
// then transcribes; ends as soon as the recording has stopped, without a last chunk.
void chunk_timer_thread(AppHandle& app, ChunkParts parts, std::chrono::milliseconds period);

}  // namespace quillary
