#pragma once
// A spool (spool_format.h) read back after its recording: what each track holds, which parts the
// live chunks transcribed, and the tracks themselves, read in place.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/mix.h"
#include "capture/sample_source.h"
#include "capture/spool_format.h"
#include "core/append_file.h"
#include "core/fs.h"
#include "core/result.h"

namespace quillary {

// One live chunk as the spool recorded it.
struct SpooledChunk {
    uint64_t system_end = 0;
    uint64_t mic_end = 0;
    std::optional<std::string> text;
};

// A spool read back: what each track holds and which parts the live chunks transcribed.
struct SpooledRecording {
    std::string id;
    fs::path path;
    uint32_t system_rate = 0;
    uint64_t system_samples = 0;
    uint32_t mic_rate = 0;
    uint64_t mic_samples = 0;
    std::vector<SpooledChunk> chunks;
    bool stopped = false;

    // The live chunks' texts joined by single spaces.
    std::string transcript() const;
    // The parts without text: the failed chunks and everything after the last chunk, each a
    // piece that is mixed on its own.
    std::vector<MixPiece> untranscribed() const;
    // Their length once mixed at 16 kHz.
    uint64_t untranscribed_samples() const;
    // The whole recording's length at 16 kHz.
    uint64_t whole_samples() const;
    bool mic_active() const { return mic_rate != 0; }
};

// Reads a spool folder; fails (with the reason) when a file is not a spool's.
Result<SpooledRecording> read_spool(const fs::path& dir);

// The spools under `folder` that no process records into, oldest first. A folder that cannot be
// read is renamed "<id>.unreadable" and logged, never deleted; one with neither audio nor words
// is removed.
std::vector<SpooledRecording> find_spools(const fs::path& folder);

// Reads a spooled track in place; a missing file reads as silence.
class SpoolTrackReader final : public SampleSource {
public:
    static Result<std::unique_ptr<SpoolTrackReader>> open(const SpooledRecording& recording, SpoolTrack track);
    Status read(uint64_t first, std::span<float> out) override;

private:
    AppendFile m_file;
};

}  // namespace quillary
