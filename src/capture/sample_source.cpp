/*
 * Fills a caller's buffer with track samples, from one stretch of memory or from a captured
 * track's blocks. Both readers copy what exists and write zeros over the rest, so a caller gets a
 * full buffer even when it asks beyond the end.
 */
#include "capture/sample_source.h"

#include <algorithm>

#include "capture/sample_buffer.h"

namespace quillary {

Status SpanSource::read(uint64_t first, std::span<float> out) {
    const uint64_t size = m_samples.size();
    const size_t n = first >= size ? 0 : static_cast<size_t>(std::min<uint64_t>(size - first, out.size()));
    std::copy_n(m_samples.data() + first, n, out.data());
    std::fill(out.begin() + static_cast<ptrdiff_t>(n), out.end(), 0.0f);
    return {};
}

Status TrackSource::read(uint64_t first, std::span<float> out) {
    const uint64_t size = m_track.size();
    size_t done = 0;
    while (done < out.size() && first + done < size) {
        const uint64_t i = first + done;
        const size_t in_block = static_cast<size_t>(i % Track::kBlockSamples);
        // Ends at whichever comes first: this block, the track or the buffer. The next round then
        // starts at the next block's first sample.
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>({Track::kBlockSamples - in_block, size - i, out.size() - done}));
        const float* block = m_track.block(static_cast<size_t>(i / Track::kBlockSamples));
        std::copy_n(block + in_block, n, out.data() + done);
        done += n;
    }
    std::fill(out.begin() + static_cast<ptrdiff_t>(done), out.end(), 0.0f);
    return {};
}

}  // namespace quillary
