/*
 * Stores captured samples in blocks of 32768 floats and works out how much silence a stalled
 * system stream needs. Appends ask tail_space for room, write there and then raise m_size, which
 * marks where the valid samples end. New blocks come from the recycled pool first, then the spare,
 * and only then from the allocator. Track takes no lock itself; its users share it under the
 * SampleBuffer mutex.
 */
#include "capture/sample_buffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillary {

float* Track::tail_space(size_t& room) {
    // With m_size 40000 the tail is block 1 at offset 7232, with room for 25536. A block is added
    // only when the present ones are full, which holds for an empty track too: 0 equals 0.
    const size_t used = m_size % kBlockSamples;
    if (used == 0 && m_size == m_blocks.size() * kBlockSamples) {
        if (!m_recycled.empty()) {
            m_blocks.push_back(std::move(m_recycled.back()));
            m_recycled.pop_back();
        } else if (m_spare) {
            m_blocks.push_back(std::move(m_spare));
        } else {
            m_blocks.push_back(std::make_unique_for_overwrite<float[]>(kBlockSamples));
        }
    }
    room = kBlockSamples - used;
    return m_blocks[m_size / kBlockSamples].get() + used;
}

void Track::append(std::span<const float> samples) {
    while (!samples.empty()) {
        size_t room = 0;
        float* dst = tail_space(room);
        const size_t n = std::min(room, samples.size());
        std::copy_n(samples.data(), n, dst);
        m_size += n;
        samples = samples.subspan(n);
    }
}

void Track::append_zeros(uint64_t count) {
    while (count > 0) {
        size_t room = 0;
        float* dst = tail_space(room);
        const size_t n = static_cast<size_t>(std::min<uint64_t>(room, count));
        std::fill_n(dst, n, 0.0f);
        m_size += n;
        count -= n;
    }
}

void Track::clear() {
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_recycled.clear();
    m_recycled.shrink_to_fit();
    m_size = 0;
}

void Track::recycle(Track&& used, size_t most) {
    // The pool's own vector is grown here, outside any callback, so that taking a block from
    // it never allocates.
    m_recycled.reserve(most);
    // Old samples stay in the blocks; an append overwrites them before m_size covers them.
    for (auto& block : used.m_blocks) {
        if (m_recycled.size() >= most) break;
        m_recycled.push_back(std::move(block));
    }
    used.m_blocks.clear();
    used.m_size = 0;
}

std::vector<float> Track::to_vector() const {
    std::vector<float> out(m_size);
    size_t done = 0;
    for (const auto& block : m_blocks) {
        const size_t n = std::min(kBlockSamples, m_size - done);
        if (n == 0) break;
        std::copy_n(block.get(), n, out.data() + done);
        done += n;
    }
    return out;
}

Track Track::take() {
    Track out;
    out.m_blocks = std::move(m_blocks);
    out.m_size = m_size;
    m_blocks.clear();
    m_size = 0;
    return out;
}

std::unique_ptr<float[]> Track::make_block() {
    auto block = std::make_unique_for_overwrite<float[]>(kBlockSamples);
    std::fill_n(block.get(), kBlockSamples, 0.0f);
    return block;
}

void keep_spare_block(SampleBuffer& buffer) {
    {
        std::lock_guard lock(buffer.mutex);
        if (!buffer.samples.wants_spare()) return;
    }
    auto block = Track::make_block();
    std::lock_guard lock(buffer.mutex);
    // Asked again because the lock was let go during the allocation. A block no longer needed is
    // freed after the unlock, being declared before the guard.
    if (buffer.samples.wants_spare()) buffer.samples.give_spare(std::move(block));
}

uint64_t fill_silence_gap(StreamClock& clock, Track& track, uint64_t pending, MonoTime until) {
    if (!clock.start || clock.rate == 0) return 0;
    const auto since = until - *clock.start;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole);
    const double elapsed = static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
    const double exact = static_cast<double>(clock.rate) * elapsed;
    uint64_t expected = 0;
    // As a double this limit is 2^64, and converting a value that large to uint64_t is undefined.
    if (exact >= 18446744073709551615.0)
        expected = std::numeric_limits<uint64_t>::max();
    else if (exact > 0)
        expected = static_cast<uint64_t>(exact);
    uint64_t missing = expected > pending ? expected - pending : 0;
    missing = missing > clock.frames_written ? missing - clock.frames_written : 0;
    // At 48000 Hz, 2 s after the start, 96000 frames are expected. With 480 pending and 90000
    // written, 5520 are missing and get filled; with 94000 written, the missing 1520 are within
    // 2400 and are left.
    if (missing <= clock.rate / 20) return 0;
    track.append_zeros(missing);
    // Counted so that the next call does not fill the same gap again; the pending frames are not
    // added here.
    clock.frames_written += missing;
    return missing;
}

}  // namespace quillary
