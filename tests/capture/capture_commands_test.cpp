/*
 * Records from fake audio devices on a clock the tests move by hand, and checks what start_capture
 * and stop_capture answer: the mixed WAV, its length, the microphone flag and the errors. The
 * fixture installs its host, start() opens streams on the devices set at that moment, play() feeds
 * them and moves the clock, and stop() answers the recording, so devices must be set before
 * start(). The last test goes another way, sending the commands to a host session by name and
 * waiting in real time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "capture/capture_commands.h"
#include "capture/capture_start.h"
#include "capture/capture_state.h"
#include "capture/capture_stop.h"
#include "core/base64.h"
#include "framework/app_handle.h"
#include "host_session.h"
#include "platform/fake/fake_audio_host.h"

using namespace quillary;
using namespace std::chrono_literals;

namespace {

// Stands in for the application. restart() must not return, so a call to it ends the test process.
class TestApp final : public AppHandle {
public:
    void emit(std::string_view event, const Json& payload) override {
        events.emplace_back(std::string(event), payload);
    }
    void show_main_window() override {}
    [[noreturn]] void restart() override { std::abort(); }
    std::filesystem::path resource_dir() override { return "."; }
    std::vector<std::pair<std::string, Json>> events;
};

// Two channels of floats at 48 kHz, against one channel of 16-bit samples at 44.1 kHz for the
// microphone. Neither rate is the 16 kHz of the result, so both sides have to be converted.
FakeDeviceSpec speakers() {
    FakeDeviceSpec spec;
    spec.name = "speakers";
    spec.config = {2, 48000, SampleFormat::F32};
    return spec;
}

FakeDeviceSpec microphone() {
    FakeDeviceSpec spec;
    spec.name = "microphone";
    spec.config = {1, 44100, SampleFormat::I16};
    return spec;
}

class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        host->set_now(t0);
        set_audio_host_for_tests(host);
    }
    // The host is set outside the fixture's own members, so it is taken out again before the next
    // test.
    void TearDown() override { set_audio_host_for_tests(nullptr); }

    Result<Json> start() { return start_capture(state, app); }
    Json stop() {
        auto r = stop_capture(state, app);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
        return r.ok() ? *r : Json();
    }
    // `blocks` blocks of 10 ms on each present side, the clock moving with them.
    void play(int blocks, float level = 0.5f) {
        // 10 ms at 48 kHz is 480 frames, so 960 floats for two channels; at 44.1 kHz it is 441
        // samples for the single microphone channel.
        for (int i = 0; i < blocks; ++i) {
            host->deliver(FakeSide::Output, std::vector<float>(960, level));
            host->deliver(FakeSide::Input, std::vector<int16_t>(441, 8000));
            host->advance(10ms);
        }
    }

    const MonoTime t0{std::chrono::hours(5)};
    std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
    CaptureState state;
    TestApp app;
};

// An empty recording is still a WAV file: the 44 header bytes alone, which base64 turns into 15
// groups of four, 60 characters.
void expect_empty_recording(const Json& r) {
    EXPECT_EQ(r["transcript"], "");
    EXPECT_EQ(r["sample_count"], 0);
    // The type is checked apart from the value, so an integer 0 does not pass for 0.0.
    EXPECT_TRUE(r["seconds"].is_number_float());
    EXPECT_EQ(r["seconds"], 0.0);
    EXPECT_EQ(r["mic_active"], false);
    const std::string b64 = r["wav_base64"];
    EXPECT_EQ(b64.size(), 60u);
    auto wav = decode_base64(b64);
    ASSERT_TRUE(wav.ok());
    EXPECT_EQ(wav->size(), 44u);
}

}  // namespace

// A failed start must leave the state usable, so the stop after it succeeds and answers the empty
// recording.
TEST_F(Capture, NoDevicesFailsAndLeavesNothingRecording) {
    auto r = start();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no capturable audio devices");
    EXPECT_FALSE(state.is_recording());
    expect_empty_recording(stop());
}

TEST_F(Capture, StopWithoutStartAnswersAnEmptyRecordingEveryTime) {
    const Json first = stop();
    expect_empty_recording(first);
    EXPECT_EQ(stop(), first);
}

TEST_F(Capture, WholeRecordingIsMixedAtSixteenKilohertz) {
    host->set_device(FakeSide::Output, speakers());
    host->set_device(FakeSide::Input, microphone());
    ASSERT_TRUE(start().ok());
    EXPECT_TRUE(state.is_recording());
    EXPECT_EQ(host->playing_streams(FakeSide::Output), 1);
    EXPECT_EQ(host->playing_streams(FakeSide::Input), 1);
    // 100 blocks of 10 ms make one second, so 16000 samples; at two bytes each after the header
    // the WAV has 32044 bytes.
    play(100);
    const Json r = stop();
    EXPECT_FALSE(state.is_recording());
    EXPECT_EQ(host->open_streams(), 0);
    EXPECT_EQ(r["sample_count"], 16000);
    EXPECT_EQ(r["seconds"], 1.0);
    EXPECT_EQ(r["mic_active"], true);
    EXPECT_EQ(r["transcript"], "");
    auto wav = decode_base64(r["wav_base64"].get<std::string>());
    ASSERT_TRUE(wav.ok());
    // Samples are stored low byte first. A level of 0.5 times 32767 is 16383.5, which is cut to
    // 16383.
    ASSERT_EQ(wav->size(), 44u + 2 * 16000);
    // The system track plays throughout, so the microphone is muted: every sample is 0.5.
    EXPECT_EQ((*wav)[44] | ((*wav)[45] << 8), 16383);

    // The tracks are copied, not emptied; the clock was cleared after the final fill, so time
    // passing before a second stop adds no silence.
    host->advance(std::chrono::minutes(10));
    EXPECT_EQ(stop(), r);
}

// The one block gives 160 samples at 16 kHz. The other 1.99 s pass with nothing delivered, and the
// stop fills them with silence up to 2 s, or 32000 samples.
TEST_F(Capture, SilenceFillsTheSystemTrackUpToTheStop) {
    host->set_device(FakeSide::Output, speakers());
    ASSERT_TRUE(start().ok());
    play(1);
    host->advance(2s - 10ms);
    const Json r = stop();
    EXPECT_EQ(r["sample_count"], 32000);
    EXPECT_EQ(r["seconds"], 2.0);
    EXPECT_EQ(r["mic_active"], false);
}

// A recording without a loopback stream must not be padded from an earlier recording's clock.
TEST_F(Capture, EachStartClearsTheSystemClock) {
    // The first recording uses the system clock, then an hour passes before one with the
    // microphone alone. Its 50 blocks are half a second, 8000 samples; a clock left over would add
    // the hour as silence.
    host->set_device(FakeSide::Output, speakers());
    ASSERT_TRUE(start().ok());
    play(10);
    stop();
    host->set_device(FakeSide::Output, std::nullopt);
    host->set_device(FakeSide::Input, microphone());
    host->advance(std::chrono::hours(1));
    ASSERT_TRUE(start().ok());
    play(50);
    const Json r = stop();
    EXPECT_EQ(r["sample_count"], 8000);
    EXPECT_EQ(r["mic_active"], true);
}

// The second start succeeds with a null value and keeps the running recording: its transcript, its
// 10 x 441 = 4410 microphone samples and its single stream. Had the tracks been cleared, the stop
// could not give 1600 samples, the 0.1 s played before it.
TEST_F(Capture, StartDuringARecordingChangesNothing) {
    host->set_device(FakeSide::Input, microphone());
    ASSERT_TRUE(start().ok());
    play(10);
    state.recording()->chunk_transcribed(std::string("hello"));
    auto again = start();
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->is_null());
    EXPECT_EQ(state.recording()->transcript(), "hello");
    EXPECT_EQ(state.recording()->track_size(SpoolTrack::Mic), 4410u);
    EXPECT_EQ(host->built_streams(), 1);
    EXPECT_EQ(stop()["sample_count"], 1600);
}

// Each row makes one device fail at one of four steps: reading its config, accepting its sample
// format, building the stream or playing it. The start must still succeed on the other device and
// print exactly the one line, and mic_active is false only when the microphone was the side that
// failed.
TEST_F(Capture, FailuresOfOneSideAreReportedAndTheOtherRecords) {
    struct Case {
        const char* name;
        FakeSide side;
        void (*change)(FakeDeviceSpec&);
        const char* line;
        bool mic_active;
    };
    const Case cases[] = {
        {"system config", FakeSide::Output, [](FakeDeviceSpec& s) { s.config_error = "no mix format"; },
         "[capture] system config: no mix format\n", true},
        {"system format", FakeSide::Output, [](FakeDeviceSpec& s) { s.config.format = SampleFormat::I32; },
         "[capture] system: unsupported sample format: I32\n", true},
        {"system build", FakeSide::Output, [](FakeDeviceSpec& s) { s.build_error = "busy"; },
         "[capture] system: build_input_stream failed: busy\n", true},
        {"system play", FakeSide::Output, [](FakeDeviceSpec& s) { s.play_error = "refused"; },
         "[capture] system play: refused\n", true},
        {"mic config", FakeSide::Input, [](FakeDeviceSpec& s) { s.config_error = "gone"; },
         "[capture] mic config: gone\n", false},
        {"mic format", FakeSide::Input, [](FakeDeviceSpec& s) { s.config.format = SampleFormat::U8; },
         "[capture] mic: unsupported sample format: U8\n", false},
        {"mic build", FakeSide::Input, [](FakeDeviceSpec& s) { s.build_error = "busy"; },
         "[capture] mic: build_input_stream failed: busy\n", false},
        {"mic play", FakeSide::Input, [](FakeDeviceSpec& s) { s.play_error = "refused"; },
         "[capture] mic play: refused\n", false},
    };
    for (const auto& c : cases) {
        // Both specs are made anew in each round, so a failure set by one row does not reach the
        // next. The stop at the end of the round matters too: a start during a recording changes
        // nothing.
        auto system = speakers();
        auto mic = microphone();
        c.change(c.side == FakeSide::Output ? system : mic);
        host->set_device(FakeSide::Output, system);
        host->set_device(FakeSide::Input, mic);
        testing::internal::CaptureStderr();
        auto r = start();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(err, c.line) << c.name;
        EXPECT_EQ(stop()["mic_active"], c.mic_active) << c.name;
    }
}

TEST_F(Capture, StreamErrorsAreLoggedAndCaptureGoesOn) {
    host->set_device(FakeSide::Input, microphone());
    ASSERT_TRUE(start().ok());
    testing::internal::CaptureStderr();
    // An error from a running stream is only logged. The 10 blocks played after it are all
    // recorded, 0.1 s or 1600 samples.
    EXPECT_EQ(host->report_error(FakeSide::Input, "device unplugged"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[capture] stream error: device unplugged\n");
    EXPECT_TRUE(state.is_recording());
    play(10);
    EXPECT_EQ(stop()["sample_count"], 1600);
}

// A start that gave up waiting leaves its audio thread behind. When that thread finally gets its
// devices, after a newer recording started, it must not touch the newer recording's tracks,
// rates, clock or microphone flag, and it closes its streams.
TEST_F(Capture, AThreadLeftByATimedOutStartNeverWritesIntoALaterRecording) {
    host->set_device(FakeSide::Output, speakers());
    host->set_device(FakeSide::Input, microphone());
    // One request is held, so the second start gets its devices while the first start's thread is
    // still waiting for its own.
    host->hold_device_requests(1);
    auto first = start();
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), "timed out starting capture");
    EXPECT_FALSE(state.is_recording());

    ASSERT_TRUE(start().ok());
    EXPECT_EQ(host->built_streams(), 2);
    // What the late thread will find: other rates, and a stream that delivers loud blocks at once.
    auto late_system = speakers();
    late_system.config.sample_rate = 8000;
    late_system.generator = [](uint64_t) { return FakeBlock(std::vector<float>(9600, 0.9f)); };
    late_system.interval = 1ms;
    auto late_mic = microphone();
    late_mic.config.sample_rate = 96000;
    host->set_device(FakeSide::Output, late_system);
    host->set_device(FakeSide::Input, late_mic);
    host->release_devices();
    // Waits about 5 s at most for the late thread to finish. Four streams built are two for each
    // start, and two still open mean that the late pair has been closed again.
    for (int i = 0; i < 500 && !(host->built_streams() == 4 && host->open_streams() == 2); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(host->built_streams(), 4);
    ASSERT_EQ(host->open_streams(), 2);

    play(100);
    const Json r = stop();
    EXPECT_EQ(r["sample_count"], 16000);
    EXPECT_EQ(r["mic_active"], true);
    // A rate of 8000 or 96000 here would mean that the late thread had written into the newer
    // recording.
    EXPECT_EQ(state.recording()->rate(SpoolTrack::System), 48000u);
    EXPECT_EQ(state.recording()->rate(SpoolTrack::Mic), 44100u);
    auto wav = decode_base64(r["wav_base64"].get<std::string>());
    ASSERT_TRUE(wav.ok());
    // Each sample is compared, because a late block at 0.9 would differ from the 0.5 played here.
    // ASSERT_EQ ends the loop at the first difference.
    for (size_t i = 44; i + 1 < wav->size(); i += 2) ASSERT_EQ((*wav)[i] | ((*wav)[i + 1] << 8), 16383) << i;
}

// QUILLARY_AUDIO picks the fake devices of each session: none, both sides, or the system side
// alone. A good answer carries its result in "value", which is null for a start.
TEST(CaptureHost, CommandsAnswerThroughTheDispatcher) {
    struct Case {
        const char* audio;
        bool starts;
        bool mic_active;
    };
    for (const Case c : {Case{"fake:none", false, false}, Case{"fake", true, true}, Case{"fake:system", true, false}}) {
        test::TempDir home;
        test::HostSession host({{"HOME", home.path()}, {"QUILLARY_AUDIO", c.audio}});
        auto started = host.call("start_capture");
        EXPECT_EQ(test::answer_ok(started), c.starts) << c.audio;
        if (c.starts) {
            EXPECT_TRUE(started["value"].is_null());
        } else {
            EXPECT_EQ(test::answer_error(started), "no capturable audio devices");
        }
        // Sound arrives in real time here, so the sample count is not known beforehand. The checks
        // below compare the other fields with the count that came back.
        std::this_thread::sleep_for(300ms);
        auto stopped = host.call("stop_capture");
        ASSERT_TRUE(test::answer_ok(stopped)) << c.audio;
        const Json& r = stopped["value"];
        const uint64_t n = r["sample_count"];
        // "seconds" is the single-precision quotient, written in its shortest form.
        EXPECT_EQ(static_cast<float>(r["seconds"].get<double>()), static_cast<float>(n) / 16000.0f);
        EXPECT_EQ(r["mic_active"], c.mic_active) << c.audio;
        // A start that failed must leave no samples and one that worked must have recorded some,
        // while the stop succeeds in both cases.
        EXPECT_EQ(c.starts, n > 0) << c.audio;
        auto wav = decode_base64(r["wav_base64"].get<std::string>());
        ASSERT_TRUE(wav.ok());
        EXPECT_EQ(wav->size(), 44 + 2 * n);
        // A second stop answers from the same tracks.
        auto again = host.call("stop_capture");
        EXPECT_EQ(again["value"]["sample_count"], n) << c.audio;
        EXPECT_EQ(host.finish(), 0);
    }
}
