#pragma once
// Live transcription: a thread that every chunk period takes the audio gathered since the last
// chunk, transcribes it and sends the text to the page as "transcript-chunk".
//
// A chunk whose transcription fails (the program missing, crashing, exiting with an error or
// running past its time limit) keeps its 16 kHz mix, so that stop_capture can hand the audio
// to the page instead of losing it.

#include <chrono>
#include <memory>

#include "capture/capture_timing.h"
#include "capture/recording.h"

namespace quillary {

class AppHandle;

inline constexpr const char* kTranscriptChunkEvent = "transcript-chunk";

// The period between chunks: 25 s, or QUILLARY_CHUNK_PERIOD_MS (whole milliseconds, at least
// 1), which tests use to see several chunks in a short recording.
std::chrono::milliseconds chunk_period();

// The preparation of a chunk: takes both tracks out (the system track first filled with silence
// up to now), resamples, mixes and encodes them into `buffers.wav`. False when there is less
// than half a second of audio, which is dropped.
bool prepare_chunk_audio(Recording& recording, ChunkBuffers& buffers);

// Prepares a chunk and runs the program on it. Text goes to the transcript and to the page;
// less than half a second of audio is dropped; a failed run keeps the mix. The spool learns
// where the chunk ended and what it said.
void transcribe_pending_audio(Recording& recording, AppHandle& app, ChunkBuffers& buffers);

// The body of the chunk thread: waits `period` in steps of 100 ms while the recording runs,
// then transcribes; ends as soon as the recording has stopped, without a last chunk.
void chunk_timer_thread(AppHandle& app, std::shared_ptr<Recording> recording, std::chrono::milliseconds period);

}  // namespace quillary
