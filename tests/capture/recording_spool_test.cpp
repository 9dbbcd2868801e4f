// A recording's copy on disk: what it holds, what a stop does with it, how an interrupted one is
// offered, transcribed or discarded, what happens when the disk refuses it, and a kill test of
// the real host.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <random>
#include <thread>

#include "capture/capture_commands.h"
#include "capture/capture_state.h"
#include "capture/recording_spool.h"
#include "core/base64.h"
#include "host_session.h"
#include "platform/fake/fake_audio_host.h"
#include "speech/speech_fixtures.h"

namespace quillary {
namespace {

using namespace std::chrono_literals;
using test::RecordingApp;
using test::ScopedEnv;
using test::TempDir;

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

class Spool : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.path();
        folder = root / "recordings";
        fs::create_directories(root / "tmp");
        env.set("TMPDIR", (root / "tmp").string());
        env.unset("QUILLARY_WHISPER_CLI");
        env.unset("QUILLARY_WHISPER_MODEL");
        host->set_now(MonoTime(std::chrono::hours(4)));
        FakeDeviceSpec speakers;
        speakers.config = {2, 48000, SampleFormat::F32};
        host->set_device(FakeSide::Output, speakers);
        FakeDeviceSpec mic;
        mic.config = {1, 44100, SampleFormat::I16};
        host->set_device(FakeSide::Input, mic);
        set_audio_host_for_tests(host);
    }
    void TearDown() override { set_audio_host_for_tests(nullptr); }

    std::unique_ptr<CaptureState> make_state() {
        return std::make_unique<CaptureState>([this] { return std::optional<fs::path>(folder); });
    }
    // `blocks` blocks of 10 ms on both sides, the clock moving with them; the system side is
    // silent when `level` is 0, so the microphone is heard.
    void play(int blocks, float level = 0.5f) {
        for (int i = 0; i < blocks; ++i) {
            host->deliver(FakeSide::Output, std::vector<float>(960, level));
            host->deliver(FakeSide::Input, std::vector<int16_t>(441, 8000));
            host->advance(10ms);
        }
    }
    void use_stub(const std::string& text) {
        test::write_text(root / "model.bin", "model");
        test::write_text(root / "bin" / "whisper-cli", "#!/bin/sh\necho '" + text + "'\n", 0755);
        env.set("QUILLARY_WHISPER_CLI", (root / "bin" / "whisper-cli").string());
        env.set("QUILLARY_WHISPER_MODEL", (root / "model.bin").string());
    }
    Json ok(Result<Json> r) {
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
        return r.ok() ? *r : Json();
    }
    std::vector<std::string> spools() { return test::list_names(folder); }

    TempDir dir;
    ScopedEnv env;
    fs::path root, folder;
    std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
    RecordingApp app;
};

TEST_F(Spool, HoldsBothTracksAsRecordedPrivately) {
    auto state = make_state();
    ASSERT_TRUE(start_capture(*state, app).ok());
    play(100);
    host->advance(500ms);  // a gap the stop fills with silence, which the spool gets as well
    auto recording = state->recording();
    const Json r = ok(stop_capture(*state, app));
    // No speech program: the page transcribes, so the spool stays and the answer names it.
    ASSERT_TRUE(r.contains("recording_id"));
    const std::string id = r["recording_id"];
    EXPECT_EQ(spools(), std::vector<std::string>{id});
    EXPECT_EQ(mode_of(folder / id), 0700u);
    EXPECT_EQ(mode_of(folder / id / "system.pcm"), 0600u);

    auto spool = read_spool(folder / id);
    ASSERT_TRUE(spool.ok()) << spool.error();
    EXPECT_EQ(spool->system_rate, 48000u);
    EXPECT_EQ(spool->mic_rate, 44100u);
    const auto system = recording->system_samples.samples.to_vector();
    const auto mic = recording->mic_samples.samples.to_vector();
    ASSERT_EQ(spool->system_samples, system.size());
    ASSERT_EQ(spool->mic_samples, mic.size());
    auto reader = SpoolTrackReader::open(*spool, SpoolTrack::System);
    ASSERT_TRUE(reader.ok());
    std::vector<float> back(system.size());
    ASSERT_TRUE((*reader)->read(0, back).ok());
    EXPECT_EQ(back, system);
    // The spool's mix is the stop's mix, byte for byte.
    auto listed = ok(list_recovered_recordings(*state));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["seconds"], r["seconds"]);
    auto again = ok(transcribe_recovered_recording(*state, id));
    EXPECT_EQ(again["wav_base64"], r["wav_base64"]);
    EXPECT_EQ(again["recording_id"], id);
}

TEST_F(Spool, AStopWithTextRemovesItAfterTheAnswer) {
    use_stub("hello there");
    auto state = make_state();
    ASSERT_TRUE(start_capture(*state, app).ok());
    play(100);
    EXPECT_EQ(spools().size(), 1u);
    const Json r = ok(stop_capture(*state, app));
    EXPECT_EQ(r["transcript"], "hello there");
    EXPECT_FALSE(r.contains("recording_id"));
    EXPECT_EQ(spools(), std::vector<std::string>{});
    // An answer for a normal recording keeps its five keys.
    EXPECT_EQ(r.size(), 5u);
}

// A crash is a CaptureState that ends without a stop; the next one offers what was recorded,
// with the live chunks' text, and transcribes only the audio that has none.
TEST_F(Spool, AnInterruptedRecordingIsOfferedTranscribedAndRemoved) {
    std::string id;
    {
        auto state = make_state();
        ASSERT_TRUE(start_capture(*state, app).ok());
        auto recording = state->recording();
        id = recording->spool->id();
        play(200, 0.0f);
        // What a live chunk leaves in the spool: its end and its text.
        recording->spool->push_chunk(48000, 44100, std::string("first words"));
        recording->spool->push_chunk(96000, 88200, std::nullopt);
        std::this_thread::sleep_for(kSpoolFlushPeriod + 500ms);
        EXPECT_EQ(ok(list_recovered_recordings(*state)), Json::array()) << "the running recording is not offered";
    }
    auto state = make_state();
    const Json listed = ok(list_recovered_recordings(*state));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], id);
    EXPECT_EQ(listed[0]["transcript"], "first words");
    EXPECT_EQ(listed[0]["mic_active"], true);
    // The failed second chunk and nothing after it: one second.
    EXPECT_EQ(listed[0]["seconds"], 1.0);

    // Without the speech program the audio comes back for the page, and the spool stays.
    const Json without = ok(transcribe_recovered_recording(*state, id));
    EXPECT_EQ(without["transcript"], "first words");
    EXPECT_EQ(without["sample_count"], 16000);
    auto wav = decode_base64(without["wav_base64"].get<std::string>());
    ASSERT_TRUE(wav.ok());
    EXPECT_EQ(wav->size(), 44u + 32000u);
    EXPECT_EQ(spools().size(), 1u);

    use_stub("second words");
    const Json with = ok(transcribe_recovered_recording(*state, id));
    EXPECT_EQ(with["transcript"], "first words second words");
    EXPECT_EQ(with["wav_base64"], "");
    EXPECT_EQ(spools(), std::vector<std::string>{});
}

TEST_F(Spool, RecoveryRefusesWhatItCannotFindOrRead) {
    auto state = make_state();
    for (const char* bad : {"../x", "", "12/3", "-1", "999-1"}) {
        auto t = transcribe_recovered_recording(*state, bad);
        ASSERT_FALSE(t.ok()) << bad;
        EXPECT_EQ(t.error(), std::string("There is no interrupted recording ") + bad + ".");
        EXPECT_FALSE(discard_recovered_recording(*state, bad).ok()) << bad;
    }
    // A spool that is not one is set aside, with a line saying so, and never deleted.
    test::write_text(folder / "100-1" / "system.pcm", "this is not a recording track");
    test::write_text(folder / "200-1" / "chunks.jsonl", "{\"text\":1}\n");
    test::write_text(folder / "300-1" / "mic.pcm", "QSPL");  // a header cut short: an empty track
    testing::internal::CaptureStderr();
    const Json listed = ok(list_recovered_recordings(*state));
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], "300-1");
    EXPECT_EQ(listed[0]["seconds"], 0.0);
    EXPECT_EQ(spools(), (std::vector<std::string>{"100-1.unreadable", "200-1.unreadable", "300-1"}));
    EXPECT_NE(err.find("[capture] the interrupted recording 100-1 cannot be read (system.pcm: not a recording track)"),
              std::string::npos)
        << err;
    ASSERT_TRUE(discard_recovered_recording(*state, "300-1").ok());
    EXPECT_EQ(spools(), (std::vector<std::string>{"100-1.unreadable", "200-1.unreadable"}));
}

TEST_F(Spool, AFolderThatCannotBeMadeLeavesTheRecordingInMemory) {
    test::write_text(root / "file", "x");
    folder = root / "file" / "recordings";
    auto state = make_state();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(start_capture(*state, app).ok());
    testing::internal::GetCapturedStderr();
    auto told = app.payloads(kSpoolFailedEvent);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].get<std::string>().rfind("This recording can no longer be saved to disk as it goes (", 0), 0u);
    play(100);
    const Json r = ok(stop_capture(*state, app));
    EXPECT_EQ(r["sample_count"], 16000);
    EXPECT_FALSE(r.contains("recording_id"));
}

// The disk refusing writes in the middle of a recording (here a file-size limit, which even a
// privileged user meets): the page is told once, the recording goes on, and Stop answers all of it.
TEST_F(Spool, ADiskThatFillsUpIsToldOnceAndTheRecordingGoesOn) {
    auto state = make_state();
    ASSERT_TRUE(start_capture(*state, app).ok());
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    testing::internal::CaptureStderr();
    for (int second = 0; second < 3; ++second) {
        play(100);
        std::this_thread::sleep_for(kSpoolFlushPeriod + 300ms);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    auto told = app.payloads(kSpoolFailedEvent);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].get<std::string>().find("File too large"), std::string::npos) << told[0];
    EXPECT_NE(err.find("[capture] the recording is no longer saved to disk as it goes"), std::string::npos) << err;
    const Json r = ok(stop_capture(*state, app));
    EXPECT_EQ(r["sample_count"], 48000);
    EXPECT_FALSE(r.contains("recording_id")) << "a spool cut short is not offered beside the whole recording";
    EXPECT_EQ(spools(), std::vector<std::string>{});
}

// The real host, killed at random moments of a recording: every restart offers the interrupted
// recording with its audio up to the last flush before the kill, and no spool is unreadable.
TEST(SpoolKill, EveryKilledRecordingIsOfferedUpToItsLastFlush) {
    TempDir home;
    const std::map<std::string, std::string> env = {{"HOME", home.path()},
                                                    {"QUILLARY_AUDIO", "fake"},
                                                    {"QUILLARY_WHISPER_CLI", "\x01unset"},
                                                    {"QUILLARY_WHISPER_MODEL", "\x01unset"}};
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> delay_ms(200, 3200);
    double previous = -1;
    constexpr int kRuns = 50;
    for (int run = 0; run <= kRuns; ++run) {
        test::HostSession host(env);
        const Json listed = host.call("list_recovered_recordings");
        ASSERT_TRUE(test::answer_ok(listed)) << listed.dump();
        const Json& items = listed["value"];
        if (previous >= 0) {
            ASSERT_EQ(items.size(), 1u) << "run " << run << ": " << items.dump() << host.stderr_text();
            const double seconds = items[0]["seconds"].get<double>();
            EXPECT_GE(seconds, previous - std::chrono::duration<double>(kSpoolFlushPeriod).count() - 0.5)
                << "run " << run << ": recorded " << previous << " s";
            EXPECT_LE(seconds, previous + 0.5) << "run " << run;
            ASSERT_TRUE(test::answer_ok(host.call("discard_recovered_recording", {{"id", items[0]["id"]}})));
        } else {
            ASSERT_EQ(items.size(), 0u);
        }
        if (run == kRuns) break;
        ASSERT_TRUE(test::answer_ok(host.call("start_capture")));
        const auto started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
        host.kill_hard();
        previous = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    std::vector<std::string> aside;
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(home.path(), ec))
        if (e.path().filename().string().ends_with(".unreadable")) aside.push_back(e.path().string());
    EXPECT_EQ(aside, std::vector<std::string>{});
}

}  // namespace
}  // namespace quillary
