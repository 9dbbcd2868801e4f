/*
 * Checks the path from a device's audio block to the mono samples in a recording, with a fake host
 * that supplies both the blocks and the clock, so elapsed time is set by hand instead of waited
 * for. Tests with a stream open it on the host's output device, call play, then move the clock and
 * deliver blocks; the results are read from the recording's track and from its clock's frame
 * count. Gap filling and block dating are also tested on their own, as plain arithmetic on a rate,
 * a frame count and times. The last tests cover failed opens and the block storage under a track.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "capture/audio_thread.h"
#include "capture/sample_buffer.h"
#include "platform/fake/fake_audio_host.h"

using namespace quillary;
using namespace std::chrono_literals;

namespace {

// Host and recording are shared pointers because the callback state and the opened stream are
// handed the same two objects the test later inspects.
struct Fixture {
    std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
    std::shared_ptr<Recording> recording = std::make_shared<Recording>();
    // Builds the callback's state by hand, so a test can call on_input_data directly without
    // opening a stream. Fields not set here keep their defaults.
    InputCallbackState callback(size_t channels) {
        InputCallbackState s;
        s.host = host;
        s.recording = recording;
        s.track = SpoolTrack::System;
        s.channels = channels;
        return s;
    }
    std::vector<float> track() { return recording->track_samples(SpoolTrack::System); }
};

}  // namespace

TEST(InputData, FramesBecomeMonoSamples) {
    struct Case {
        const char* name;
        uint16_t channels;
        SampleFormat format;
        FakeBlock block;
        std::vector<float> mono;
        uint64_t frames;
    };
    // Vectors of floats are compared exactly, so the expected values follow the conversion: scale
    // each sample, sum the frame, divide by the channel count. U16 is centred on 32768, so 0 gives
    // -1.0 and 65535 gives 32767/32768. In the partial frame the lone 1.0 is still divided by 2
    // channels, giving 0.5, while 3 samples / 2 channels counts 1 frame.
    const Case cases[] = {
        {"stereo I16",
         2,
         SampleFormat::I16,
         std::vector<int16_t>{1000, 3000, -32768, 32767},
         {(1000.0f / 32768.0f + 3000.0f / 32768.0f) / 2.0f, (-1.0f + 32767.0f / 32768.0f) / 2.0f},
         2},
        {"mono U16",
         1,
         SampleFormat::U16,
         std::vector<uint16_t>{32768, 0, 65535},
         {0.0f, -1.0f, 32767.0f / 32768.0f},
         3},
        // A trailing partial frame still gives a sample (its sum over the full channel count) but is
        // not counted as a frame.
        {"partial frame", 2, SampleFormat::F32, std::vector<float>{0.5f, 0.25f, 1.0f}, {0.375f, 0.5f}, 1},
        {"zero channels read as one", 0, SampleFormat::F32, std::vector<float>{0.1f, 0.2f}, {0.1f, 0.2f}, 2},
    };
    for (const auto& c : cases) {
        Fixture fx;
        FakeDeviceSpec spec;
        spec.config = {c.channels, 0, c.format};  // rate 0: a clock that counts but never fills
        fx.host->set_device(FakeSide::Output, spec);
        auto device = fx.host->default_output_device();
        auto stream = open_input_stream(fx.host, *device, spec.config, fx.recording, SpoolTrack::System);
        ASSERT_TRUE(stream.ok()) << c.name;
        ASSERT_TRUE((*stream)->play().ok());
        EXPECT_EQ(fx.host->deliver(FakeSide::Output, c.block), 1);
        EXPECT_EQ(fx.track(), c.mono) << c.name;
        EXPECT_EQ(fx.recording->clock().frames_written, c.frames) << c.name;
        // Destroying the stream has to detach it from the host; the next deliver then reports 0
        // receivers instead of 1.
        stream->reset();
        EXPECT_EQ(fx.host->deliver(FakeSide::Output, c.block), 0) << "a dropped stream gets no more blocks";
    }
}

// The gap is elapsed time in frames, less the frames written and the pending block. It is filled
// whole, but only when it exceeds 50 ms of frames (2400 at 48 kHz). First case: 48000 - 43200 -
// 480 = 4320, filled. Second: 48000 - 45600 - 480 = 1920, left alone. With more frames written
// than time allows, the difference is negative and must count as no gap.
TEST(GapFill, SilenceIsInsertedForTimeWithoutDelivery) {
    const MonoTime t0{std::chrono::hours(1)};
    struct Case {
        const char* name;
        std::optional<MonoTime> start;
        uint32_t rate;
        uint64_t written_before;
        std::chrono::nanoseconds elapsed;
        uint64_t pending;
        uint64_t inserted;
    };
    const Case cases[] = {
        {"a gap beyond 50 ms is filled", t0, 48000, 43200, 1s, 480, 4320},
        {"up to 50 ms is left alone", t0, 48000, 45600, 1s, 480, 0},
        {"exactly 50 ms is left alone", t0, 48000, 45120, 1s, 480, 0},
        {"one frame more is filled", t0, 48000, 45119, 1s, 480, 2401},
        {"44.1 kHz threshold is 2205", t0, 44100, 0, 50ms, 0, 0},
        {"filling up to now", t0, 48000, 0, 500ms, 0, 24000},
        {"written ahead of time", t0, 48000, 60000, 1s, 0, 0},
        {"no start", std::nullopt, 48000, 0, 10s, 0, 0},
        {"rate 0", t0, 0, 0, 10s, 0, 0},
    };
    for (const auto& c : cases) {
        StreamClock clock;
        clock.start = c.start;
        clock.rate = c.rate;
        clock.frames_written = c.written_before;
        Track track;
        fill_silence_gap(clock, track, c.pending, t0 + c.elapsed);
        EXPECT_EQ(track.size(), c.inserted) << c.name;
        // The clock advances by the inserted silence only. The pending frames are subtracted to
        // find the gap but are left for the caller to count when it appends the block.
        EXPECT_EQ(clock.frames_written, c.written_before + c.inserted) << c.name;
    }
}

TEST(GapFill, CallbackFillsBeforeItsBlockWithTheHostClock) {
    Fixture fx;
    const MonoTime t0{std::chrono::hours(2)};
    fx.host->set_now(t0);
    // The clock claims 43200 frames already written while the track itself is empty, so the track
    // ends at 4800 samples although the clock ends at 48000.
    fx.recording->start_clock(t0, 48000, 43200);
    fx.host->set_now(t0 + 1s);
    auto state = fx.callback(2);
    const std::vector<float> block(960, 0.5f);  // 480 stereo frames
    on_input_data(state, std::span<const float>(block));
    const auto track = fx.track();
    ASSERT_EQ(track.size(), 4320u + 480u);
    // Index 4319 is the last silent sample and 4320 the first of the block: the silence must go in
    // ahead of the block, since the missing time came before it.
    EXPECT_EQ(track[4319], 0.0f);
    EXPECT_EQ(track[4320], 0.5f);
    EXPECT_EQ(fx.recording->clock().frames_written, 48000u);
}

// A second of blocks on time, then 300 ms without a callback, then 30 blocks: either the
// backlog of that time (the thread was kept from running; each block says how long it was
// queued) or blocks captured after a real pause in delivery.
TEST(GapFill, OnlyTimeTheStreamDidNotDeliverIsFilled) {
    struct Case {
        const char* name;
        bool backlog;
        uint64_t inserted;
    };
    const Case cases[] = {
        {"a backlog delivered in several blocks after a stall", true, 0},
        {"a pause in delivery", false, 14400},
    };
    const std::vector<float> block(960, 0.5f);  // 10 ms of 48 kHz stereo
    for (const auto& c : cases) {
        Fixture fx;
        FakeDeviceSpec spec;
        fx.host->set_device(FakeSide::Output, spec);
        fx.host->set_now(MonoTime{std::chrono::hours(4)});
        auto device = fx.host->default_output_device();
        auto stream = open_input_stream(fx.host, *device, spec.config, fx.recording, SpoolTrack::System);
        ASSERT_TRUE(stream.ok());
        ASSERT_TRUE((*stream)->play().ok());
        for (int i = 0; i < 100; ++i) {
            fx.host->advance(10ms);
            fx.host->deliver(FakeSide::Output, block);
        }
        fx.host->advance(300ms);
        for (int k = 0; k < 30; ++k) {
            // The clock stands still for the backlog; each block states its age instead. Block 0
            // is 290 ms old at 1.3 s, so it dates to 1.01 s: 48480 - 48000 - 480 = 0 missing
            // frames. After a real pause, the first block comes at 1.31 s with no age: 62880 -
            // 48000 - 480 = 14400 missing.
            if (c.backlog)
                fx.host->deliver(FakeSide::Output, block, BlockTiming{300ms - (k + 1) * 10ms});
            else {
                fx.host->advance(10ms);
                fx.host->deliver(FakeSide::Output, block);
            }
        }
        const auto track = fx.track();
        ASSERT_EQ(track.size(), 130u * 480u + c.inserted) << c.name;
        for (size_t i = 0; i < track.size(); ++i) {
            // The silence has to sit in one run right after the first second (100 blocks of 480 =
            // 48000 frames), not spread between the later blocks.
            const bool silent = i >= 48000 && i < 48000 + c.inserted;
            ASSERT_EQ(track[i], silent ? 0.0f : 0.5f) << c.name << " at " << i;
        }
    }
}

// How a stream that hands over every frame in order dates its blocks (10 ms of 48 kHz each):
// by the frames after the first block, never after the block's arrival.
TEST(ContiguousBlockTiming, DatesEachBlockByTheFramesBeforeIt) {
    enum class Step { Block, Hole, Restart };
    struct Event {
        Step step;
        int arrived_ms;  // for a block
        int behind_ms;   // expected, for a block
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
    };
    // A block's place is the first block's time plus the frames since, and behind is arrival minus
    // that place. In the backlog case the second block belongs at 10 ms and arrives at 310, so it
    // is 300 behind. In the third case a block due at 10 ms arrives at 5, which restarts the
    // dating there; the next is due at 15 and arrives at 200, hence 185. The hole adds 100 ms, so
    // the block after it is due at 110.
    const Case cases[] = {
        {"blocks on time are dated at their arrival",
         {{Step::Block, 0, 0}, {Step::Block, 10, 0}, {Step::Block, 20, 0}}},
        {"a backlog after a stall of 300 ms is dated where its frames belong",
         {{Step::Block, 0, 0}, {Step::Block, 310, 300}, {Step::Block, 310, 290}, {Step::Block, 311, 281}}},
        {"frames ahead of the clock start the dating again from the arrival",
         {{Step::Block, 0, 0}, {Step::Block, 5, 0}, {Step::Block, 200, 185}}},
        {"a hole moves the next block later", {{Step::Block, 0, 0}, {Step::Hole, 0, 0}, {Step::Block, 310, 200}}},
        {"after lost frames the next block is dated at its arrival",
         {{Step::Block, 0, 0}, {Step::Restart, 0, 0}, {Step::Block, 900, 0}, {Step::Block, 905, 0}}},
    };
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(2);
    for (const auto& c : cases) {
        // A new object for each case, because the dating carries over from one block to the next.
        ContiguousBlockTiming timing(48000);
        for (size_t i = 0; i < c.events.size(); ++i) {
            const Event& e = c.events[i];
            if (e.step == Step::Hole) {
                timing.skip(4800);  // 100 ms
            } else if (e.step == Step::Restart) {
                timing.restart();
            } else {
                const auto got = timing.place(480, t0 + std::chrono::milliseconds(e.arrived_ms));
                EXPECT_EQ(got.behind, std::chrono::milliseconds(e.behind_ms)) << c.name << ", event " << i;
            }
        }
    }
}

// The clock must start before the format is checked: a refused open still leaves the start time
// and rate in the recording.
TEST(OpenStream, RefusesFormatsItCannotFoldButStartsTheClock) {
    Fixture fx;
    FakeDeviceSpec spec;
    fx.host->set_device(FakeSide::Output, spec);
    auto device = fx.host->default_output_device();
    fx.host->set_now(MonoTime{std::chrono::hours(3)});
    for (auto [format, name] :
         {std::pair{SampleFormat::I32, "I32"}, {SampleFormat::U8, "U8"}, {SampleFormat::F64, "F64"}}) {
        auto stream = open_input_stream(fx.host, *device, {2, 48000, format}, fx.recording, SpoolTrack::System);
        ASSERT_FALSE(stream.ok());
        EXPECT_EQ(stream.error(), std::string("unsupported sample format: ") + name);
        EXPECT_EQ(fx.recording->clock().start, MonoTime{std::chrono::hours(3)});
        EXPECT_EQ(fx.recording->clock().rate, 48000u);
    }
    // F32 is a format the stream accepts, so this open gets past the format check and fails in the
    // host. The host's text must come through behind the prefix.
    spec.build_error = "device busy";
    fx.host->set_device(FakeSide::Output, spec);
    device = fx.host->default_output_device();
    auto stream = open_input_stream(fx.host, *device, {2, 48000, SampleFormat::F32}, fx.recording, SpoolTrack::System);
    ASSERT_FALSE(stream.ok());
    EXPECT_EQ(stream.error(), "build_input_stream failed: device busy");
}

TEST(Track, GrowsInBlocksWithoutMovingSamples) {
    Track track;
    std::vector<float> chunk(1000);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<float>(i);
    // Integer division plus one makes the total exceed three blocks, so the appends cross block
    // boundaries whatever kBlockSamples is.
    const size_t rounds = 3 * Track::kBlockSamples / chunk.size() + 1;
    for (size_t r = 0; r < rounds; ++r) track.append(chunk);
    track.append_zeros(5);
    ASSERT_EQ(track.size(), rounds * chunk.size() + 5);
    const auto flat = track.to_vector();
    for (size_t i = 0; i < rounds * chunk.size(); ++i) ASSERT_EQ(flat[i], static_cast<float>(i % 1000)) << i;
    EXPECT_EQ(flat.back(), 0.0f);
    // A spare block is used for the next block and stays with the track when it is taken.
    EXPECT_TRUE(track.wants_spare());
    track.give_spare(Track::make_block());
    // take moves out the samples but leaves the spare behind, so the emptied track does not ask
    // for another. The next append uses it up, and wants_spare turns true again. The final
    // comparison shows that appending to the track leaves the taken samples untouched.
    Track taken = track.take();
    EXPECT_EQ(track.size(), 0u);
    EXPECT_EQ(taken.size(), flat.size());
    EXPECT_FALSE(track.wants_spare());
    track.append(chunk);
    EXPECT_TRUE(track.wants_spare());
    EXPECT_EQ(track.to_vector(), chunk);
    EXPECT_EQ(taken.to_vector(), flat);
}
