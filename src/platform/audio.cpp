/*
 * Holds the process's one audio host, chosen on first use under a mutex, and works out how long
 * before its arrival each block of a stream was captured. The dating counts frames from an anchor
 * time and moves that anchor whenever the count catches up with the clock.
 */
#include "platform/audio.h"

#include <cstdlib>
#include <mutex>

#include "platform/fake/fake_audio_host.h"
#include "platform/pulse/pulse_audio_host.h"

namespace quillary {
namespace {

std::mutex g_host_mutex;
std::shared_ptr<AudioHost> g_host;

std::shared_ptr<AudioHost> choose_host() {
    const char* choice = std::getenv("QUILLARY_AUDIO");
    if (choice) {
        std::string_view value = choice;
        if (value == "fake" || value.starts_with("fake:")) return make_fake_audio_host_from_env(value);
    }
    return make_pulse_audio_host();
}

}  // namespace

ContiguousBlockTiming::TimePoint ContiguousBlockTiming::end_of(uint64_t frames) const {
    // Whole seconds are split off so that the multiplication stays below 2^64 however long the
    // stream runs. The rate must not be zero; place() checks that.
    const uint64_t whole = frames / m_rate;
    const uint64_t rest = frames % m_rate;
    return m_anchor + std::chrono::seconds(whole) + std::chrono::nanoseconds(rest * 1'000'000'000ULL / m_rate);
}

BlockTiming ContiguousBlockTiming::place(uint64_t frames, TimePoint arrived) {
    if (m_rate == 0) return {};
    if (!m_started) {
        m_started = true;
        m_anchor = arrived;
        m_frames = 0;
        return {};
    }
    // At 48000 Hz with the anchor at 0 ms, two blocks of 480 frames both arriving at 25 ms end at
    // 10 and 20 ms, so they are 15 and 5 ms behind.
    const TimePoint end = end_of(m_frames + frames);
    if (end >= arrived) {
        m_anchor = arrived;
        m_frames = 0;
        return {};
    }
    m_frames += frames;
    return {std::chrono::duration_cast<std::chrono::nanoseconds>(arrived - end)};
}

void ContiguousBlockTiming::skip(uint64_t frames) {
    if (m_started) m_frames += frames;
}

std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
    case SampleFormat::I8:
        return "I8";
    case SampleFormat::I16:
        return "I16";
    case SampleFormat::I32:
        return "I32";
    case SampleFormat::I64:
        return "I64";
    case SampleFormat::U8:
        return "U8";
    case SampleFormat::U16:
        return "U16";
    case SampleFormat::U32:
        return "U32";
    case SampleFormat::U64:
        return "U64";
    case SampleFormat::F32:
        return "F32";
    case SampleFormat::F64:
        return "F64";
    }
    return "?";
}

std::shared_ptr<AudioHost> audio_host() {
    // Held while choosing, so two first callers cannot create two hosts.
    std::lock_guard lock(g_host_mutex);
    if (!g_host) g_host = choose_host();
    return g_host;
}

void set_audio_host_for_tests(std::shared_ptr<AudioHost> host) {
    std::lock_guard lock(g_host_mutex);
    g_host = std::move(host);
}

}  // namespace quillary
