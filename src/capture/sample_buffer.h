#pragma once
// A captured track in fixed blocks and the system stream's timing record. A Recording
// (recording.h) holds one track per side with its lock, and the clock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace quillary {

// Mono float samples in fixed-size blocks. Appending adds blocks and never moves what is
// stored, so the cost of a callback does not grow with the length of the recording. A spare
// block, allocated and touched by the audio thread ahead of need (keep_spare_block), lets the
// stream callback start a new block without asking the system for memory.
class Track {
public:
    static constexpr size_t kBlockSamples = size_t{1} << 15;  // 128 KiB, about 0.7 s at 48 kHz

    Track() = default;
    Track(Track&&) noexcept = default;
    Track& operator=(Track&&) noexcept = default;

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void append(std::span<const float> samples);
    void append_zeros(uint64_t count);
    // Frees every block.
    void clear();
    float at(size_t i) const { return m_blocks[i / kBlockSamples][i % kBlockSamples]; }
    // The samples of block b (kBlockSamples of them, the last one filled up to size()).
    const float* block(size_t b) const { return m_blocks[b].get(); }
    // The samples as one contiguous sequence.
    std::vector<float> to_vector() const;
    // Moves the samples out, leaving the track empty (and its spare block in place); cheap
    // under a lock.
    Track take();

    bool wants_spare() const { return !m_spare; }
    void give_spare(std::unique_ptr<float[]> block) { m_spare = std::move(block); }
    // Keeps the blocks of a track that has been read (a live chunk's) for the next appends, up
    // to `most` of them, so that the stream callbacks write into memory that is mapped in
    // already instead of fresh pages; the rest are freed.
    void recycle(Track&& used, size_t most);
    // A block whose memory is already mapped in.
    static std::unique_ptr<float[]> make_block();

private:
    float* tail_space(size_t& room);

    std::vector<std::unique_ptr<float[]>> m_blocks;
    size_t m_size = 0;
    std::unique_ptr<float[]> m_spare;
    std::vector<std::unique_ptr<float[]>> m_recycled;
};

// One track with its lock.
struct SampleBuffer {
    mutable std::mutex mutex;
    Track samples;
};

// Timing of the system stream, so that gaps in its delivery can be filled with silence.
struct StreamClock {
    std::optional<MonoTime> start;  // empty until a loopback stream is opened
    uint64_t frames_written = 0;    // frames appended since start, inserted silence included
    uint32_t rate = 0;              // 0 while not set
};

// Appends silence for the time the system stream delivered nothing. The caller holds the
// recording's clock lock and then the track's. `pending` is the number of frames about to be
// appended, the last of them captured at `until` (0 fills up to `until`). A block's capture
// time is the one its stream gives (BlockTiming), not the time it reached the callback, so a
// backlog delivered late is not taken for a gap. A shortfall of up to 50 ms is left alone: it
// is delivery jitter. Answers the number of silent samples appended.
uint64_t fill_silence_gap(StreamClock& clock, Track& track, uint64_t pending, MonoTime until);

// Gives the buffer a spare block when it has none, allocating it outside the buffer's lock;
// called by the audio thread between its looks at the recording flag.
void keep_spare_block(SampleBuffer& buffer);

}  // namespace quillary
