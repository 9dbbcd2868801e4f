#pragma once
// The capture's rates, periods and limits, in one place.

#include <chrono>
#include <cstdint>

namespace quillary {

// Everything the speech program and the page get is 16 kHz mono.
inline constexpr uint32_t kSpeechRate = 16000;
inline constexpr float kSpeechRateF = static_cast<float>(kSpeechRate);
// Half a second at 16 kHz: less holds no speech worth a run of the program, nor worth keeping
// on disk for a later transcription.
inline constexpr uint64_t kShortestSpeech = kSpeechRate / 2;

// How long start_capture waits for the audio thread's start report.
inline constexpr std::chrono::seconds kStartTimeout{5};
// How often the audio thread looks whether its recording still runs.
inline constexpr std::chrono::milliseconds kAudioPollPeriod{80};
// The live chunks: one every period, the chunk thread looking at the recording every step.
inline constexpr std::chrono::milliseconds kChunkPeriod{25000};
inline constexpr std::chrono::milliseconds kChunkSleepStep{100};
// The spool's writer writes and syncs what is queued this often.
inline constexpr std::chrono::milliseconds kSpoolFlushPeriod{2000};
// How long a live chunk's words wait for the spool to have them on disk before the page gets
// them. It only bounds a disk that hangs: a busy machine can take seconds, and the page must
// never show words that a kill would lose.
inline constexpr std::chrono::milliseconds kWordsOnDiskWait{30000};

// Seconds of 16 kHz samples, in single precision as the answers give them.
inline float speech_seconds(uint64_t samples) { return static_cast<float>(samples) / kSpeechRateF; }

}  // namespace quillary
