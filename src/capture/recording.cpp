/*
 * Gathers two audio tracks in memory, mirrors them to a spool when one is attached, and hands them
 * out in chunks for transcription. Audio enters through append, which pads gaps in the system
 * track from the clock, and leaves through take_chunk, which also moves the running end positions
 * forward. The outcome of a chunk is reported to the spool at those positions, so it must be
 * reported before the next chunk is taken. Clock, tracks and text have separate locks, which lets
 * the streams append while text is being updated.
 */
#include "capture/recording.h"

namespace quillary {

void Recording::set_rate(SpoolTrack track, uint32_t hz) {
    m_rates[static_cast<int>(track)].store(hz);
    if (m_spool) m_spool->set_rate(track, hz);
}

uint32_t Recording::rate(SpoolTrack track) const { return m_rates[static_cast<int>(track)].load(); }

// The three fields change under one lock, so append never measures a gap with a new start and an
// old rate.
void Recording::start_clock(MonoTime now, uint32_t rate, uint64_t written) {
    std::lock_guard lock(m_clock_mutex);
    m_clock.start = now;
    m_clock.rate = rate;
    m_clock.frames_written = written;
}

StreamClock Recording::clock() const {
    std::lock_guard lock(m_clock_mutex);
    return m_clock;
}

void Recording::append(SpoolTrack track, std::span<const float> mono, uint64_t frames, MonoTime captured) {
    const bool system = track == SpoolTrack::System;
    std::unique_lock<std::mutex> clock_lock;
    // Held until append returns, so that fill_to cannot pad the same gap in between. For the
    // microphone clock_lock stays empty and nothing waits on the clock.
    if (system) clock_lock = std::unique_lock(m_clock_mutex);
    SampleBuffer& b = buffer(track);
    std::lock_guard buffer_lock(b.mutex);
    uint64_t silence = 0;
    if (system) {
        silence = fill_silence_gap(m_clock, b.samples, frames, captured);
        // Counted only after the gap is worked out, because fill_silence_gap is given this block's
        // frames separately.
        m_clock.frames_written += frames;
    }
    b.samples.append(mono);
    // Under the buffer's lock, so the spool holds the track in the same order.
    if (m_spool) {
        m_spool->push_zeros(track, silence);
        m_spool->push(track, mono);
    }
}

// Passes 0 frames because no block follows the silence. Clearing happens under the same locks as
// the fill, so no append can slip in between the two.
void Recording::fill_to(MonoTime now, ClockAfterFill after) {
    std::lock_guard clock_lock(m_clock_mutex);
    std::lock_guard buffer_lock(m_system.mutex);
    const uint64_t silence = fill_silence_gap(m_clock, m_system.samples, 0, now);
    if (m_spool) m_spool->push_zeros(SpoolTrack::System, silence);
    if (after == ClockAfterFill::Clear) m_clock = StreamClock{};
}

void Recording::keep_spare_blocks() {
    keep_spare_block(m_system);
    keep_spare_block(m_mic);
}

ChunkAudio Recording::take_chunk(MonoTime now) {
    // The tracks are taken out under their locks (cheap: their blocks move) and read in place.
    fill_to(now, ClockAfterFill::Keep);
    ChunkAudio out;
    {
        std::lock_guard lock(m_system.mutex);
        out.system = m_system.samples.take();
    }
    {
        std::lock_guard lock(m_mic.mutex);
        out.mic = m_mic.samples.take();
    }
    // These are totals since the start, not chunk sizes: chunks of 32000 and 16000 samples leave
    // 48000, the position where the second one ended. Padded silence is included, as it is in the
    // spool.
    m_system_taken += out.system.size();
    m_mic_taken += out.mic.size();
    out.system_rate = rate(SpoolTrack::System);
    out.mic_rate = rate(SpoolTrack::Mic);
    return out;
}

void Recording::recycle(ChunkAudio&& used) {
    // Both sizes are read before the tracks are moved from. The division rounds down before 2 is
    // added, so two and a half blocks of samples give 4.
    const size_t system_blocks = used.system.size() / Track::kBlockSamples + 2;
    const size_t mic_blocks = used.mic.size() / Track::kBlockSamples + 2;
    {
        std::lock_guard lock(m_system.mutex);
        m_system.samples.recycle(std::move(used.system), system_blocks);
    }
    std::lock_guard lock(m_mic.mutex);
    m_mic.samples.recycle(std::move(used.mic), mic_blocks);
}

// A text, even an empty one, marks a chunk as dealt with; nullopt marks one whose transcription
// failed.
void Recording::spool_chunk(const std::optional<std::string>& text) {
    if (m_spool) m_spool->push_chunk(m_system_taken, m_mic_taken, text);
}

// Too short to hold speech: dropped, and so not worth a retry after a crash.
void Recording::chunk_dropped() { spool_chunk(std::string()); }

// The mix is copied, so the caller can reuse its buffer. Only the latest reason is kept, while the
// counts and samples add up over failures.
void Recording::chunk_failed(std::span<const float> mix, const std::string& why) {
    {
        std::lock_guard lock(m_text_mutex);
        ++m_untranscribed.chunks;
        ++m_untranscribed.failed_chunks;
        m_untranscribed.last_failure = why;
        m_untranscribed.samples.insert(m_untranscribed.samples.end(), mix.begin(), mix.end());
    }
    spool_chunk(std::nullopt);
}

void Recording::chunk_transcribed(const std::optional<std::string>& text) {
    // A missing text is stored as an empty one here, so that the chunk is not recorded as failed.
    spool_chunk(text.value_or(std::string()));
    // The words are on disk before the page sees them, so a kill never loses what it showed.
    if (m_spool && text && !text->empty()) m_spool->flush(kWordsOnDiskWait);
    {
        std::lock_guard lock(m_text_mutex);
        ++m_untranscribed.chunks;
        if (text && !text->empty()) {
            // The space goes in only between texts: "one" then "two" gives "one two", and chunks
            // without words add nothing.
            if (!m_transcript.empty()) m_transcript += ' ';
            m_transcript += *text;
        }
    }
}

// Uses the sizes of the tracks held in memory as end positions, not the totals taken by chunks,
// and passes a missing text on unchanged. The running transcript is not touched.
void Recording::whole_transcribed(const std::optional<std::string>& text) {
    if (!m_spool) return;
    const uint64_t system_end = track_size(SpoolTrack::System);
    const uint64_t mic_end = track_size(SpoolTrack::Mic);
    m_spool->push_chunk(system_end, mic_end, text);
}

// Leaves an empty record behind, so a second call returns no samples and zero counts.
UntranscribedAudio Recording::take_untranscribed() {
    std::lock_guard lock(m_text_mutex);
    return std::exchange(m_untranscribed, UntranscribedAudio{});
}

std::string Recording::transcript() const {
    std::lock_guard lock(m_text_mutex);
    return m_transcript;
}

size_t Recording::track_size(SpoolTrack track) const {
    const SampleBuffer& b = buffer(track);
    std::lock_guard lock(b.mutex);
    return b.samples.size();
}

// The copy is made under the track's lock, so appends to that track wait until it is done.
std::vector<float> Recording::track_samples(SpoolTrack track) const {
    const SampleBuffer& b = buffer(track);
    std::lock_guard lock(b.mutex);
    return b.samples.to_vector();
}

}  // namespace quillary
