#pragma once
// A recording's copy on disk, written while it runs, so that a crash, a kill or a power cut in
// the middle of a call loses only the last few seconds of it.
//
// One folder per recording under the notebook's "recordings" folder, private to the user:
//   system.pcm, mic.pcm   a 16-byte header ("QSPLTRK1", the rate in Hz, 0), then the track's
//                         mono samples as 32-bit little-endian floats, at the device rate
//   chunks.jsonl          one line per live chunk: {"mic_end":…,"system_end":…,"text":…}, the
//                         track positions the chunk ended at and its text (null when the speech
//                         program failed on it)
//   lock                  locked (flock) by the process that records, for as long as it records:
//                         no other process lists, transcribes or removes a spool whose lock is held
//   stopped               written once the recording was stopped and all of it is on disk; a
//                         spool without it was interrupted
// Everything is appended; a kill can leave at most a partial sample or a partial line at the
// end, which the reader leaves out.
//
// The names and the header that the writer (recording_spool.h) and the reader (spool_reader.h)
// share, and the spool's id and lock.

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/file_lock.h"
#include "core/fs.h"
#include "core/result.h"

namespace quillary {

static_assert(std::endian::native == std::endian::little, "the spool stores samples as they lie in memory");

inline constexpr size_t kSpoolHeaderSize = 16;
inline constexpr char kSpoolMagic[8] = {'Q', 'S', 'P', 'L', 'T', 'R', 'K', '1'};
inline constexpr const char* kSpoolStillRunning = "That recording is still running.";

enum class SpoolTrack { System = 0, Mic = 1 };

const char* spool_track_file(SpoolTrack track);
inline constexpr const char* kSpoolChunkFile = "chunks.jsonl";
// Held while the spool records; the sign-in's move of signed-out data looks for the same name.
inline constexpr const char* kSpoolLockFile = "lock";
inline constexpr const char* kSpoolStoppedFile = "stopped";

// A line on stderr, as the capture's others are.
void spool_log(const std::string& text);

// Takes a spool's lock for a transcription or a removal; fails with kSpoolStillRunning while the
// process that records it holds it.
Result<FileLock> claim_spool(const fs::path& dir);

// Ids are made by the program: digits and dashes only. Anything else names no spool.
bool is_spool_id(std::string_view id);

// "<milliseconds since the epoch>-<process id>".
std::string new_spool_id();

}  // namespace quillary
