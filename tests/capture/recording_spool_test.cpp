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
#include "capture/capture_start.h"
#include "capture/capture_state.h"
#include "capture/capture_stop.h"
#include "capture/recording_spool.h"
#include "capture/recovered_recordings.h"
#include "capture/spool_reader.h"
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

// What a recordings folder holds, for a failure message: each entry, its files and their sizes.
std::string describe_folder(const fs::path& folder) {
    std::string out = "\n" + folder.string() + ":";
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
        std::error_code size_ec;
        const auto size = e.is_regular_file(size_ec) ? std::to_string(e.file_size(size_ec)) : std::string("dir");
        out += "\n  " + fs::relative(e.path(), folder, size_ec).string() + " " + size;
    }
    if (ec) out += "\n  (" + ec.message() + ")";
    return out;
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
    const auto system = recording->track_samples(SpoolTrack::System);
    const auto mic = recording->track_samples(SpoolTrack::Mic);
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

// A stopped call stays on disk, marked stopped, with its words, until the next start: a crash
// or a close after Stop loses nothing. The next start removes it once it is fully transcribed.
TEST_F(Spool, AStoppedCallStaysUntilTheNextStart) {
    use_stub("hello there");
    std::string id;
    {
        auto state = make_state();
        ASSERT_TRUE(start_capture(*state, app).ok());
        id = state->recording()->spool()->id();
        play(100);
        const Json r = ok(stop_capture(*state, app));
        EXPECT_EQ(r["transcript"], "hello there");
        EXPECT_FALSE(r.contains("recording_id"));
        // An answer for a normal recording keeps its five keys.
        EXPECT_EQ(r.size(), 5u);
        EXPECT_EQ(spools(), std::vector<std::string>{id});
    }
    // The process ends after the stop: the next one offers the call as stopped, words and all.
    auto state = make_state();
    const Json listed = ok(list_recovered_recordings(*state));
    ASSERT_EQ(listed.size(), 1u) << testing::PrintToString(spools());
    EXPECT_EQ(listed[0]["id"], id);
    EXPECT_EQ(listed[0]["stopped"], true);
    EXPECT_EQ(listed[0]["transcript"], "hello there");
    EXPECT_EQ(listed[0]["seconds"], 0.0);
    EXPECT_EQ(listed[0]["whole_seconds"], 1.0);
    // A new capture is where the user is done with it.
    ASSERT_TRUE(start_capture(*state, app).ok());
    const std::string next = state->recording()->spool()->id();
    EXPECT_EQ(spools(), std::vector<std::string>{next});
    play(100);
    ASSERT_TRUE(stop_capture(*state, app).ok());
}

// A spool with neither audio nor words (a kill in the first moments) is removed, not offered;
// a start killed before its folder was named leaves nothing either.
TEST_F(Spool, AnEmptySpoolIsRemovedNotOffered) {
    auto state = make_state();
    fs::create_directories(folder / "100-1");
    test::write_text(folder / "200-1" / "mic.pcm", "QSPL");  // a header cut short: an empty track
    test::write_text(folder / "300-1" / "chunks.jsonl", "{\"mic_end\":0,\"system_end\":0,\"text\":\"\"}\n");
    test::write_text(folder / "400-1.new" / "lock", "");
    test::write_text(folder / "500-1" / "chunks.jsonl", "{\"mic_end\":0,\"system_end\":0,\"text\":\"words\"}\n");
    const Json listed = ok(list_recovered_recordings(*state));
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    EXPECT_EQ(listed[0]["id"], "500-1");
    EXPECT_EQ(spools(), std::vector<std::string>{"500-1"});
}

// Two processes on one data folder: the recording one holds its spool's lock, and the other
// never lists, transcribes or discards it; once stopped it is the other's to see.
TEST(SpoolOwner, ARecordingOfAnotherLiveProcessIsLeftAlone) {
    TempDir home;
    const std::map<std::string, std::string> env = {{"HOME", home.path()},
                                                    {"QUILLARY_AUDIO", "fake"},
                                                    {"QUILLARY_WHISPER_CLI", "\x01unset"},
                                                    {"QUILLARY_WHISPER_MODEL", "\x01unset"}};
    test::HostSession first(env);
    test::HostSession second(env);
    ASSERT_TRUE(test::answer_ok(first.call("start_capture")));
    std::this_thread::sleep_for(kSpoolFlushPeriod + 1500ms);
    const fs::path spools = fs::path(home.path()) / "lf-quillary" / "accounts" / "local" / "recordings";
    const auto names = test::list_names(spools);
    ASSERT_EQ(names.size(), 1u);
    const std::string id = names[0];
    EXPECT_EQ(second.call("list_recovered_recordings")["value"], Json::array());
    for (const char* cmd : {"transcribe_recovered_recording", "discard_recovered_recording"}) {
        const Json r = second.call(cmd, {{"id", id}});
        EXPECT_EQ(r["error"], kSpoolStillRunning) << cmd << r.dump();
    }
    EXPECT_EQ(test::list_names(spools), names);
    const Json stopped = first.call("stop_capture");
    ASSERT_TRUE(test::answer_ok(stopped)) << stopped.dump();
    const Json listed = second.call("list_recovered_recordings");
    ASSERT_EQ(listed["value"].size(), 1u) << listed.dump();
    EXPECT_EQ(listed["value"][0]["stopped"], true);
}

// A crash is a CaptureState that ends without a stop; the next one offers what was recorded,
// with the live chunks' text, and transcribes only the audio that has none.
TEST_F(Spool, AnInterruptedRecordingIsOfferedTranscribedAndRemoved) {
    std::string id;
    {
        auto state = make_state();
        ASSERT_TRUE(start_capture(*state, app).ok());
        auto recording = state->recording();
        id = recording->spool()->id();
        play(200, 0.0f);
        // What a live chunk leaves in the spool: its end and its text.
        recording->spool()->push_chunk(48000, 44100, std::string("first words"));
        recording->spool()->push_chunk(96000, 88200, std::nullopt);
        std::this_thread::sleep_for(kSpoolFlushPeriod + 500ms);
        EXPECT_EQ(ok(list_recovered_recordings(*state)), Json::array()) << "the running recording is not offered";
        // The crash: the writing ends where it is, and the lock goes with the process.
        recording->spool()->finish(SpoolEnd::Left);
    }
    auto state = make_state();
    const Json listed = ok(list_recovered_recordings(*state));
    ASSERT_EQ(listed.size(), 1u) << testing::PrintToString(spools());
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
    test::write_text(folder / "300-1" / "chunks.jsonl", "{\"mic_end\":0,\"system_end\":0,\"text\":\"words\"}\n");
    testing::internal::CaptureStderr();
    const Json listed = ok(list_recovered_recordings(*state));
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], "300-1");
    EXPECT_EQ(listed[0]["seconds"], 0.0);
    EXPECT_EQ(listed[0]["stopped"], false);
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
        const double flush = std::chrono::duration<double>(kSpoolFlushPeriod).count();
        if (previous >= 0 && items.empty()) {
            // Killed before its first flush: nothing was on disk, and an empty spool is not offered.
            EXPECT_LT(previous, flush + 0.5) << "run " << run;
        } else if (previous >= 0) {
            ASSERT_EQ(items.size(), 1u) << "run " << run << ": " << items.dump() << host.stderr_text();
            const double seconds = items[0]["seconds"].get<double>();
            EXPECT_GE(seconds, previous - flush - 0.5) << "run " << run << ": recorded " << previous << " s";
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

namespace quillary {
namespace {

using namespace std::chrono_literals;

// A stub speech program that answers every chunk with the same words, slowly enough that a
// kill can land while it runs.
std::map<std::string, std::string> stub_speech_env(const test::TempDir& home) {
    const fs::path bin = fs::path(home.path()) / "bin";
    test::write_text(bin / "model.bin", "model");
    test::write_text(bin / "whisper-cli", "#!/bin/sh\nsleep 0.1\necho 'said words'\n", 0755);
    return {{"HOME", home.path()},
            {"QUILLARY_AUDIO", "fake"},
            {"QUILLARY_CHUNK_PERIOD_MS", "600"},
            {"QUILLARY_WHISPER_CLI", (bin / "whisper-cli").string()},
            {"QUILLARY_WHISPER_MODEL", (bin / "model.bin").string()}};
}

int count_of(const std::string& text, const std::string& word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// Kills of the host at random moments around Stop: whatever the kill interrupts, the next start
// offers the call with every chunk's words the page had seen, and a stop that answered left
// the call on disk, whole and marked stopped.
TEST(SpoolKill, AKillAroundTheStopLosesNothing) {
    TempDir home;
    const auto env = stub_speech_env(home);
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> record_ms(1000, 1800);
    std::uniform_int_distribution<int> after_stop_ms(0, 500);
    constexpr int kRuns = 50;
    const fs::path recordings = fs::path(home.path()) / "lf-quillary" / "accounts" / "local" / "recordings";
    int answered = 0;
    for (int run = 0; run < kRuns; ++run) {
        test::HostSession host(env);
        ASSERT_TRUE(test::answer_ok(host.call("start_capture")));
        const auto started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(record_ms(random)));
        const int stop = host.send("stop_capture");
        const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(after_stop_ms(random)));
        host.kill_hard();
        std::optional<Json> answer;
        int chunk_words = 0;
        while (auto line = host.next_line(200ms)) {
            if (line->value("event", "") == "transcript-chunk") ++chunk_words;
            if (line->contains("id") && (*line)["id"] == stop) answer = *line;
        }
        for (const auto& e : host.events())
            if (e.value("event", "") == "transcript-chunk") ++chunk_words;

        test::HostSession next(env);
        const Json listed = next.call("list_recovered_recordings");
        ASSERT_TRUE(test::answer_ok(listed)) << listed.dump();
        if (listed["value"].empty()) {
            // A kill before the stop's own flush, on a busy machine, can find nothing of a short
            // call on disk yet: the spool is written every kSpoolFlushPeriod, and a spool with no
            // words and under half a second of audio is not offered. That is only allowed when
            // the stop had not answered and the page had seen no words.
            // Should that not hold, the next host's log and the folder say what it found.
            const std::string found = next.stderr_text() + describe_folder(recordings);
            EXPECT_FALSE(answer) << "run " << run << ": a stop that answered left nothing" << found;
            EXPECT_EQ(chunk_words, 0) << "run " << run << ": words the page had seen are gone" << found;
            EXPECT_LT(recorded, std::chrono::duration<double>(kSpoolFlushPeriod).count() + 0.5) << "run " << run;
            continue;
        }
        ASSERT_EQ(listed["value"].size(), 1u) << "run " << run << ": " << listed.dump() << next.stderr_text();
        const Json& item = listed["value"][0];
        const std::string words = item["transcript"];
        EXPECT_GE(count_of(words, "said words"), chunk_words) << "run " << run << ": " << item.dump();
        const double whole = item["whole_seconds"].get<double>();
        if (answer) {
            ++answered;
            ASSERT_TRUE(test::answer_ok(*answer)) << answer->dump();
            EXPECT_EQ(item["stopped"], true) << "run " << run;
            EXPECT_EQ(item["transcript"], (*answer)["value"]["transcript"]) << "run " << run;
            EXPECT_GE(whole, recorded - 0.3) << "run " << run;
        } else {
            EXPECT_GE(whole, recorded - std::chrono::duration<double>(kSpoolFlushPeriod).count() - 0.3)
                << "run " << run;
        }
        ASSERT_TRUE(test::answer_ok(next.call("discard_recovered_recording", {{"id", item["id"]}})));
    }
    // Both sides of the answer were hit.
    EXPECT_GT(answered, 0);
    EXPECT_LT(answered, kRuns);
}

// The end signals stop a running call as Stop does: the next start offers it as stopped, with
// all of its audio.
TEST(SpoolKill, AnEndSignalKeepsTheCallAsAStoppedOne) {
    TempDir home;
    const std::map<std::string, std::string> env = {{"HOME", home.path()},
                                                    {"QUILLARY_AUDIO", "fake"},
                                                    {"QUILLARY_WHISPER_CLI", "\x01unset"},
                                                    {"QUILLARY_WHISPER_MODEL", "\x01unset"}};
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        {
            test::HostSession host(env);
            ASSERT_TRUE(test::answer_ok(host.call("start_capture")));
            std::this_thread::sleep_for(1500ms);
            ::kill(host.pid(), signal_number);
            EXPECT_NE(host.finish(5s), -1) << "signal " << signal_number;
        }
        test::HostSession next(env);
        const Json listed = next.call("list_recovered_recordings");
        ASSERT_EQ(listed["value"].size(), 1u) << "signal " << signal_number << ": " << listed.dump();
        const Json& item = listed["value"][0];
        EXPECT_EQ(item["stopped"], true) << "signal " << signal_number;
        EXPECT_GE(item["whole_seconds"].get<double>(), 1.3) << "signal " << signal_number;
        ASSERT_TRUE(test::answer_ok(next.call("discard_recovered_recording", {{"id", item["id"]}})));
    }
}

}  // namespace
}  // namespace quillary
