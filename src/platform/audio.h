#pragma once
// The audio input library as the capture sees it: the default output device (whose input
// stream records what the computer plays, "loopback") and the default input device, their
// default stream configuration, and input streams that deliver interleaved blocks to a data
// callback on the library's own thread.
//
// Backends: pulse/ (PulseAudio: the monitor of the default sink and the default source) and
// fake/ (scripted, for tests). The capture takes the process's host from audio_host().

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"

namespace quillary {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I8", "I16", … "F64".
std::string_view sample_format_name(SampleFormat format);

struct StreamConfig {
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    SampleFormat format = SampleFormat::F32;
};

// One block of interleaved samples in the stream's format; valid only during the callback.
using SampleBlock = std::variant<std::span<const float>, std::span<const int16_t>, std::span<const uint16_t>>;

// When a block's last frame was captured, as the library knows it: `behind` before the block
// reached the callback, the time of the audio still queued after it in the sound server and
// the stream. A thread that was kept from running gets its backlog in several blocks at
// once; their delays say that the sound was there all along.
struct BlockTiming {
    std::chrono::nanoseconds behind{0};
};

using DataCallback = std::function<void(const SampleBlock& block, const BlockTiming& timing)>;

// Dates the blocks of a stream that delivers every frame it captures, in order (a PulseAudio
// record stream keeps what its reader has not taken yet). The first block after a start is
// taken as captured when it arrived; every later one as following the one before it, so a
// backlog that reaches a thread that was kept from running is dated by its frames, not by the
// moment it arrived. A block can never be dated after its arrival: when the frames run ahead
// of the clock (the device's clock is a little faster, or the first block was itself late),
// the dating starts again from the arrival.
class ContiguousBlockTiming {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit ContiguousBlockTiming(uint32_t rate) : m_rate(rate) {}

    // A block of `frames` frames that reached the callback at `arrived`.
    BlockTiming place(uint64_t frames, TimePoint arrived);
    // Frames the stream has no samples for (a hole): they take their time before the next block.
    void skip(uint64_t frames);
    // The stream lost frames or paused (an overflow, a suspended device): the next block is
    // dated by its arrival again.
    void restart() { m_started = false; }

private:
    TimePoint end_of(uint64_t frames) const;

    uint32_t m_rate;
    bool m_started = false;
    TimePoint m_anchor{};   // when the last frame of the block the dating starts from was captured
    uint64_t m_frames = 0;  // frames after that one, holes included
};
using ErrorCallback = std::function<void(const std::string& error)>;

// A built input stream. Destroying it stops its callbacks: when the destructor returns, no
// callback runs or will run.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    virtual Status play() = 0;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual std::string name() const = 0;
    // The device's own format: the mix format of an output device, the capture format of an
    // input device.
    virtual Result<StreamConfig> default_config() = 0;
    // Only F32, I16 and U16 streams can be built. The failure is the library's own text.
    virtual Result<std::unique_ptr<AudioStream>> build_input_stream(const StreamConfig& config, DataCallback on_data,
                                                                    ErrorCallback on_error) = 0;
};

using MonoTime = std::chrono::steady_clock::time_point;

class AudioHost {
public:
    virtual ~AudioHost() = default;
    // Nothing when there is no such device (or no sound server to ask).
    virtual std::unique_ptr<AudioDevice> default_output_device() = 0;
    virtual std::unique_ptr<AudioDevice> default_input_device() = 0;
    // The monotonic clock that stream timing is measured with.
    virtual MonoTime now() { return std::chrono::steady_clock::now(); }
};

// The process's audio host: PulseAudio, or the fake one when QUILLARY_AUDIO is "fake" or
// "fake:<devices>" (see fake/fake_audio_host.h). Chosen on first use.
std::shared_ptr<AudioHost> audio_host();

// Replaces the process's audio host (unit tests); nullptr goes back to the choice above.
void set_audio_host_for_tests(std::shared_ptr<AudioHost> host);

}  // namespace quillary
