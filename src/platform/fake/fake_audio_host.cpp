/*
 * Simulates audio devices and their streams in memory. A device request copies the scripted spec
 * into a FakeDevice, which builds a FakeStream and adds a StreamEntry to the host's list; play()
 * marks that entry as playing. From then on blocks reach the callbacks either from deliver() on
 * the caller's thread or from the stream's own player thread. Both routes hold m_deliver_mutex,
 * while m_mutex guards the list and flags. Where both are needed, m_deliver_mutex is taken first.
 * Streams refer back to the host, so it must outlive them.
 */
#include "platform/fake/fake_audio_host.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace quillary {

// The record that a stream and the host share: the host lists it by raw pointer, the stream
// deletes it. It starts as not playing, so deliver() passes it over until play() succeeds.
struct FakeAudioHost::StreamEntry {
    FakeSide side;
    DataCallback on_data;
    ErrorCallback on_error;
    bool playing = false;
};

class FakeStream final : public AudioStream {
public:
    FakeStream(FakeAudioHost& host, FakeAudioHost::StreamEntry* entry, FakeDeviceSpec spec)
        : m_host(host), m_entry(entry), m_spec(std::move(spec)) {}

    // The order matters. The player is joined before any lock is taken, since it may itself be
    // waiting for m_deliver_mutex. Holding that mutex afterwards keeps the entry alive for a
    // deliver() that has already picked it as a target.
    ~FakeStream() override {
        m_stop = true;
        if (m_player.joinable()) m_player.join();
        std::lock_guard deliver(m_host.m_deliver_mutex);
        std::lock_guard lock(m_host.m_mutex);
        auto& list = m_host.m_streams;
        list.erase(std::remove(list.begin(), list.end(), m_entry), list.end());
        delete m_entry;
    }

    Status play() override {
        if (!m_spec.play_error.empty()) return fail(m_spec.play_error);
        {
            std::lock_guard lock(m_host.m_mutex);
            m_entry->playing = true;
        }
        // Started after m_mutex is released and the entry is marked, so the first callback already
        // finds the stream counted as playing.
        if (m_spec.generator) m_player = std::thread([this] { run_player(); });
        return {};
    }

private:
    void run_player() {
        auto next = std::chrono::steady_clock::now();
        // The test on i lets the first block through even if the stream is destroyed before this
        // thread gets to run.
        for (uint64_t i = 0; i == 0 || !m_stop; ++i) {
            FakeBlock block = m_spec.generator(i);
            // The block was due at `next`; a player that is late delivers it that much behind
            // (on the real clock only: a test that sets the clock times its own blocks).
            BlockTiming timing;
            // A block due at 20 ms and ready at 23 ms is reported as 3 ms behind; an early one
            // counts as zero.
            if (!m_host.m_time_set) timing.behind = std::max(std::chrono::steady_clock::now() - next, {});
            {
                std::lock_guard deliver(m_host.m_deliver_mutex);
                std::visit([&](const auto& v) { m_entry->on_data(SampleBlock(std::span(v.data(), v.size())), timing); },
                           block);
            }
            // Steps from the planned time, not from now, so delays do not add up: after a late
            // block the following sleeps shorten or vanish until the schedule is met again.
            next += m_spec.interval;
            std::this_thread::sleep_until(next);
        }
    }

    FakeAudioHost& m_host;
    FakeAudioHost::StreamEntry* m_entry;
    // The stream's own copy, so a later set_device() does not alter streams already built.
    FakeDeviceSpec m_spec;
    std::atomic<bool> m_stop{false};
    std::thread m_player;
};

class FakeDevice final : public AudioDevice {
public:
    FakeDevice(FakeAudioHost& host, FakeSide side, FakeDeviceSpec spec)
        : m_host(host), m_side(side), m_spec(std::move(spec)) {}

    std::string name() const override { return m_spec.name; }

    Result<StreamConfig> default_config() override {
        if (!m_spec.config_error.empty()) return fail(m_spec.config_error);
        return m_spec.config;
    }

    Result<std::unique_ptr<AudioStream>> build_input_stream(const StreamConfig& config, DataCallback on_data,
                                                            ErrorCallback on_error) override {
        if (!m_spec.build_error.empty()) return fail(m_spec.build_error);
        if (config.format != SampleFormat::F32 && config.format != SampleFormat::I16 &&
            config.format != SampleFormat::U16)
            return fail("The requested stream configuration is not supported by the device.");
        // The FakeStream created below takes over this entry and deletes it in its destructor.
        auto* entry = new FakeAudioHost::StreamEntry{m_side, std::move(on_data), std::move(on_error)};
        {
            std::lock_guard lock(m_host.m_mutex);
            m_host.m_streams.push_back(entry);
            ++m_host.m_built;
        }
        return std::unique_ptr<AudioStream>(std::make_unique<FakeStream>(m_host, entry, m_spec));
    }

private:
    FakeAudioHost& m_host;
    FakeSide m_side;
    FakeDeviceSpec m_spec;
};

FakeAudioHost::~FakeAudioHost() = default;

void FakeAudioHost::set_device(FakeSide side, std::optional<FakeDeviceSpec> spec) {
    std::lock_guard lock(m_mutex);
    (side == FakeSide::Output ? m_output : m_input) = std::move(spec);
}

void FakeAudioHost::hold_device_requests(int calls) {
    std::lock_guard lock(m_mutex);
    m_hold_calls = calls;
}

void FakeAudioHost::release_devices() {
    {
        std::lock_guard lock(m_mutex);
        m_hold_calls = 0;
        // Waiters look for a changed epoch rather than a zero hold count, so a new hold set right
        // after the release cannot trap those already released.
        ++m_release_epoch;
    }
    m_released.notify_all();
}

std::unique_ptr<AudioDevice> FakeAudioHost::device(FakeSide side) {
    std::unique_lock lock(m_mutex);
    if (m_hold_calls > 0) {
        // Each held call uses up one of the count: with a hold of 2, the first two requests wait
        // and a third goes straight through.
        --m_hold_calls;
        const uint64_t epoch = m_release_epoch;
        m_released.wait(lock, [&] { return m_release_epoch != epoch; });
    }
    // Read after the wait, so a device set or removed during the hold is what the released call
    // sees.
    auto& spec = side == FakeSide::Output ? m_output : m_input;
    if (!spec) return nullptr;
    return std::make_unique<FakeDevice>(*this, side, *spec);
}

std::unique_ptr<AudioDevice> FakeAudioHost::default_output_device() { return device(FakeSide::Output); }
std::unique_ptr<AudioDevice> FakeAudioHost::default_input_device() { return device(FakeSide::Input); }

// Targets are gathered under m_mutex, but the callbacks run with only m_deliver_mutex held, so
// they may ask the host for its stream counts. They must not call deliver() or report_error() or
// destroy a stream: that would lock the same non-recursive mutex again.
int FakeAudioHost::deliver(FakeSide side, const FakeBlock& block, BlockTiming timing) {
    std::lock_guard deliver(m_deliver_mutex);
    std::vector<StreamEntry*> targets;
    {
        std::lock_guard lock(m_mutex);
        for (auto* s : m_streams)
            if (s->side == side && s->playing) targets.push_back(s);
    }
    for (auto* s : targets)
        std::visit([&](const auto& v) { s->on_data(SampleBlock(std::span(v.data(), v.size())), timing); }, block);
    return static_cast<int>(targets.size());
}

// Follows the same locking as deliver(). The streams stay marked as playing after the error.
int FakeAudioHost::report_error(FakeSide side, const std::string& error) {
    std::lock_guard deliver(m_deliver_mutex);
    std::vector<StreamEntry*> targets;
    {
        std::lock_guard lock(m_mutex);
        for (auto* s : m_streams)
            if (s->side == side && s->playing) targets.push_back(s);
    }
    for (auto* s : targets) s->on_error(error);
    return static_cast<int>(targets.size());
}

int FakeAudioHost::playing_streams(FakeSide side) {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(
        std::count_if(m_streams.begin(), m_streams.end(), [&](auto* s) { return s->side == side && s->playing; }));
}

int FakeAudioHost::open_streams() {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_streams.size());
}

int FakeAudioHost::built_streams() {
    std::lock_guard lock(m_mutex);
    return m_built;
}

MonoTime FakeAudioHost::now() {
    if (!m_time_set) return std::chrono::steady_clock::now();
    return MonoTime(std::chrono::nanoseconds(m_time_ns.load()));
}

void FakeAudioHost::set_now(MonoTime t) {
    // The time is stored before the flag, so a thread in now() that sees the flag also sees a
    // valid time.
    m_time_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    m_time_set = true;
}

void FakeAudioHost::advance(std::chrono::nanoseconds d) {
    // The first advance freezes the clock at the real time, then adds d to it.
    if (!m_time_set) set_now(std::chrono::steady_clock::now());
    m_time_ns += d.count();
}

namespace {

// A steady tone in blocks of 10 ms.
template <class Sample>
std::function<FakeBlock(uint64_t)> tone(uint32_t rate, uint16_t channels, double hz, double level,
                                        Sample (*convert)(double)) {
    return [=](uint64_t index) {
        // At 48000 Hz this is 480 frames, or 960 samples in stereo; at 44100 Hz it is 441.
        const size_t frames = rate / 100;
        std::vector<Sample> block(frames * channels);
        for (size_t f = 0; f < frames; ++f) {
            // Time counts from the start of the stream, not of the block, so the wave runs on
            // without a jump between blocks.
            const double t = static_cast<double>(index * frames + f) / rate;
            const Sample v = convert(level * std::sin(2 * M_PI * hz * t));
            for (uint16_t c = 0; c < channels; ++c) block[f * channels + c] = v;
        }
        return FakeBlock(std::move(block));
    };
}

}  // namespace

std::shared_ptr<AudioHost> make_fake_audio_host_from_env(std::string_view value) {
    // Drops the five characters of "fake:", so "fake:mic" gives "mic". A value shorter than that,
    // other than "fake", makes substr throw. Words not matched below, such as "none", leave the
    // host without devices.
    std::string_view devices = value == "fake" ? "both" : value.substr(5);
    auto host = std::make_shared<FakeAudioHost>();
    if (devices == "both" || devices == "system") {
        FakeDeviceSpec spec;
        spec.name = "fake speakers";
        spec.config = {2, 48000, SampleFormat::F32};
        spec.generator = tone<float>(48000, 2, 440, 0.25, [](double x) { return static_cast<float>(x); });
        host->set_device(FakeSide::Output, spec);
    }
    if (devices == "both" || devices == "mic") {
        FakeDeviceSpec spec;
        spec.name = "fake microphone";
        spec.config = {1, 44100, SampleFormat::I16};
        // The level of 0.25 peaks at 8191 once scaled and truncated, well within the 16-bit range.
        spec.generator = tone<int16_t>(44100, 1, 880, 0.25, [](double x) { return static_cast<int16_t>(x * 32767); });
        host->set_device(FakeSide::Input, spec);
    }
    return host;
}

}  // namespace quillary
