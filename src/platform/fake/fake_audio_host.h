#pragma once
// An audio host for tests: devices that are present or missing, configurations and failures as
// scripted, blocks delivered on demand or played by a thread, and a monotonic clock that the
// test sets.
//
// QUILLARY_AUDIO selects it for the headless host: "fake" or "fake:both" (a tone on each
// device), "fake:system", "fake:mic", "fake:none".

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/audio.h"

namespace quillary {

using FakeBlock = std::variant<std::vector<float>, std::vector<int16_t>, std::vector<uint16_t>>;

enum class FakeSide { Output, Input };

struct FakeDeviceSpec {
    std::string name = "fake";
    StreamConfig config{2, 48000, SampleFormat::F32};
    std::string config_error;  // when not empty, default_config fails with it
    std::string build_error;   // when not empty, build_input_stream fails with it
    std::string play_error;    // when not empty, play fails with it
    // When set, a playing stream gets generator(0) at once, then generator(1), … every
    // `interval`, from a thread of its own, until it is destroyed. A block that thread
    // delivers late (it was kept from running) says by how much, as a sound server's would.
    std::function<FakeBlock(uint64_t index)> generator;
    std::chrono::milliseconds interval{10};
};

class FakeAudioHost final : public AudioHost {
public:
    FakeAudioHost() = default;
    ~FakeAudioHost() override;

    void set_device(FakeSide side, std::optional<FakeDeviceSpec> spec);

    // The next `calls` default_*_device() calls wait until release_devices(): a sound server
    // that does not answer.
    void hold_device_requests(int calls);
    void release_devices();

    // Delivers one block (or a stream error) to every playing stream of that side, on the
    // calling thread, as the library's thread would, with that timing (a block queued for
    // `timing.behind` already). Answers how many streams got it.
    int deliver(FakeSide side, const FakeBlock& block, BlockTiming timing = {});
    int report_error(FakeSide side, const std::string& error);
    int playing_streams(FakeSide side);
    // Streams built and not yet destroyed (playing or not), and all ever built.
    int open_streams();
    int built_streams();

    // The clock starts at the real monotonic time of the first call; set or advance it to
    // move time on. Once moved it never runs by itself.
    MonoTime now() override;
    void set_now(MonoTime t);
    void advance(std::chrono::nanoseconds d);

    std::unique_ptr<AudioDevice> default_output_device() override;
    std::unique_ptr<AudioDevice> default_input_device() override;

    struct StreamEntry;

private:
    friend class FakeStream;
    friend class FakeDevice;
    std::unique_ptr<AudioDevice> device(FakeSide side);

    std::mutex m_mutex;  // guards the specs, the hold and the stream list
    std::condition_variable m_released;
    int m_hold_calls = 0;
    uint64_t m_release_epoch = 0;
    int m_built = 0;
    std::optional<FakeDeviceSpec> m_output;
    std::optional<FakeDeviceSpec> m_input;
    std::vector<StreamEntry*> m_streams;
    std::mutex m_deliver_mutex;  // one delivery at a time, and none while a stream goes away

    std::atomic<bool> m_time_set{false};
    std::atomic<int64_t> m_time_ns{0};
};

// The host that QUILLARY_AUDIO=fake… selects.
std::shared_ptr<AudioHost> make_fake_audio_host_from_env(std::string_view value);

}  // namespace quillary
