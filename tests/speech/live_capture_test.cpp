// Live recordings: the chunk thread with a short period, the last chunk at stop, failed chunks
// whose audio comes back, and a whole live recording through quillary-host.

#include <gtest/gtest.h>

#include "capture/capture_commands.h"
#include "capture/capture_start.h"
#include "capture/capture_state.h"
#include "capture/capture_stop.h"
#include "capture/chunk_thread.h"
#include "core/base64.h"
#include "core/private_file.h"
#include "host_session.h"
#include "platform/fake/fake_audio_host.h"
#include "speech/speech_fixtures.h"

namespace quillary {
namespace {

using namespace std::chrono_literals;
using test::RecordingApp;
using test::ScopedEnv;
using test::TempDir;

// A stub program that answers its n-th run with the n-th word of `words`, and exits 1 on the
// runs listed in `failing` (e.g. " 2 " fails the second run).
std::string stub_script(const fs::path& counter, const std::string& words, const std::string& failing) {
    // The counter file carries the run number from one process to the next. It is written before
    // the `failing` check, so a failed run uses up its word too: "one two three" with " 2 "
    // answers one, an error, then three. The spaces around $n keep run 1 from matching a listed
    // 12. Runs past the last word print only a bracketed marker. The tests expect bare words, so
    // the leading blank and "(noise)" have to be stripped by the code under test.
    return "#!/bin/sh\n"
           "n=$(cat '" +
           counter.string() + "' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '" + counter.string() +
           "'\n"
           "case '" +
           failing +
           "' in *\" $n \"*) echo 'crashed' >&2; exit 1;; esac\n"
           "set -- " +
           words +
           "\n"
           "if [ $n -gt $# ]; then echo '[BLANK_AUDIO]'; exit 0; fi\n"
           "shift $((n-1))\n"
           "printf ' %s (noise)\\n' \"$1\"\n";
}

// Runs start_capture and stop_capture inside the test process, against a fake output device that
// play() feeds. The chunk thread works alongside and takes audio when its period is up, so a test
// that cares which sound lands in which chunk has to wait for an event or a run before it plays
// more.
class LiveCapture : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.path();
        fs::create_directories(root / "tmp");
        // Temporary files then go under this test's own folder, so expect_no_temp_files() cannot
        // be upset by files of another process.
        env.set("TMPDIR", (root / "tmp").string());
        counter = root / "runs";
        test::write_text(root / "model.bin", "model");
        env.set("QUILLARY_WHISPER_MODEL", (root / "model.bin").string());
        env.set("QUILLARY_CHUNK_PERIOD_MS", "200");
        host->set_now(MonoTime(std::chrono::hours(3)));
        FakeDeviceSpec speakers;
        // play() sizes its block for these same two channels at 48000 frames a second, so the two
        // places have to change together.
        speakers.config = {2, 48000, SampleFormat::F32};
        host->set_device(FakeSide::Output, speakers);
        set_audio_host_for_tests(host);
    }
    // The audio host is set outside the fixture and would otherwise still be this test's fake when
    // the next test begins.
    void TearDown() override { set_audio_host_for_tests(nullptr); }

    void use_stub(const std::string& words, const std::string& failing = "") {
        test::write_text(root / "bin" / "whisper-cli", stub_script(counter, words, failing), 0755);
        env.set("QUILLARY_WHISPER_CLI", (root / "bin" / "whisper-cli").string());
    }

    // `seconds` of system sound in one block, so that a chunk never takes half of it.
    void play(double seconds, float level = 0.25f) {
        // Each frame holds two samples: play(0.75) delivers 36000 frames as 72000 floats and then
        // moves the fake clock on by 750 ms, which keeps sound and time in step.
        host->deliver(FakeSide::Output, std::vector<float>(static_cast<size_t>(seconds * 48000) * 2, level));
        host->advance(std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
    }

    // Before the first run there is no counter file; read_text() then gives an empty string and
    // atoi makes that 0.
    int runs() { return std::atoi(test::read_text(counter).c_str()); }

    std::vector<std::string> chunk_texts() {
        std::vector<std::string> out;
        for (auto& p : app.payloads(kTranscriptChunkEvent)) out.push_back(p.get<std::string>());
        return out;
    }

    // A failed stop is reported here and answered as a null value, so the caller's comparisons
    // fail as well instead of reading a result that is not there.
    Json stop() {
        auto r = stop_capture(state, app);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
        return r.ok() ? *r : Json();
    }

    void expect_no_temp_files() {
        auto tmp = private_temp_dir();
        // ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(tmp.ok());
        EXPECT_EQ(test::list_names(*tmp), std::vector<std::string>{});
    }

    // Declared first and so destroyed last, after `env` has put the variables that point into this
    // folder back.
    TempDir dir;
    ScopedEnv env;
    fs::path root, counter;
    std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
    CaptureState state;
    RecordingApp app;
};

TEST_F(LiveCapture, ChunksStreamAndStopJoinsTheTranscript) {
    use_stub("hello world again");
    // The model is present at this moment, which is what puts the recording into live mode;
    // WithoutAModelTheRecordingIsWhole shows the other choice.
    ASSERT_TRUE(start_capture(state, app).ok());
    {
        // The chunk thread's state is shared with the running thread, so even a look at whether it
        // exists is taken under its mutex.
        std::lock_guard lock(state.chunk_thread.mutex);
        EXPECT_TRUE(state.chunk_thread.thread.has_value()) << "live mode";
    }
    play(1.0);
    // Waiting here makes each second a chunk of its own. Played back to back, two seconds could be
    // taken together, and the stub would be run fewer than three times.
    ASSERT_TRUE(app.wait_for(kTranscriptChunkEvent, 1, 10s));
    play(1.0);
    ASSERT_TRUE(app.wait_for(kTranscriptChunkEvent, 2, 10s));
    play(1.0);
    Json r = stop();
    // The last second went either to the chunk thread or to the stop; either way every chunk
    // is in the transcript once, the first without a leading blank.
    EXPECT_EQ(chunk_texts(), (std::vector<std::string>{"hello", "world", "again"}));
    EXPECT_EQ(r["transcript"], "hello world again");
    // When no audio is handed back, sample_count is the length of the transcript: 5 + 1 + 5 + 1 +
    // 5 = 17 for "hello world again".
    EXPECT_EQ(r["sample_count"], 17);
    EXPECT_EQ(r["wav_base64"], "");
    // The type is checked separately because a JSON integer 0 would also compare equal to 0.0.
    EXPECT_TRUE(r["seconds"].is_number_float());
    EXPECT_EQ(r["seconds"], 0.0);
    // Three runs for three seconds: the stop did not transcribe again what the thread had already
    // done.
    EXPECT_EQ(runs(), 3);
    expect_no_temp_files();
    {
        std::lock_guard lock(state.chunk_thread.mutex);
        EXPECT_FALSE(state.chunk_thread.thread.has_value());
    }
}

TEST_F(LiveCapture, LessThanHalfASecondIsDroppedWithoutARun) {
    use_stub("first second");
    ASSERT_TRUE(start_capture(state, app).ok());
    play(1.0);
    // The first second must be gone before the short piece is played; otherwise both could form
    // one chunk of 1.49 s, and the lower limit would not be tested.
    ASSERT_TRUE(app.wait_for(kTranscriptChunkEvent, 1, 10s));
    play(0.49);
    Json r = stop();
    EXPECT_EQ(r["transcript"], "first");
    // The length of "first"; the dropped 0.49 s is neither counted nor returned as audio.
    EXPECT_EQ(r["sample_count"], 5);
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(chunk_texts().size(), 1u);
}

TEST_F(LiveCapture, SilentRecordingAnswersAnEmptyTranscript) {
    use_stub("");  // every run prints only a bracketed marker
    ASSERT_TRUE(start_capture(state, app).ok());
    play(1.0, 0.0f);
    // There is no event to wait for, because a chunk without text sends none. Whether the thread
    // or the stop takes this second makes no difference to the answer.
    Json r = stop();
    EXPECT_EQ(r["transcript"], "");
    EXPECT_EQ(r["sample_count"], 0);
    EXPECT_EQ(r["wav_base64"], "");
    EXPECT_EQ(chunk_texts(), std::vector<std::string>{});
    // At least one run shows that the program was really asked and that its marker was dropped,
    // rather than the silence being skipped beforehand.
    EXPECT_GE(runs(), 1);
}

TEST_F(LiveCapture, FailedChunksKeepTheirAudio) {
    use_stub("one two three", " 2 ");
    ASSERT_TRUE(start_capture(state, app).ok());
    // The three pieces differ in length or level, so the audio that comes back can be traced to
    // the second one.
    play(1.0, 0.25f);
    ASSERT_TRUE(app.wait_for(kTranscriptChunkEvent, 1, 10s));
    play(0.75, 0.5f);  // the chunk that fails
    // A failed chunk sends no event, so the counter file is polled instead, for up to 100 × 50 ms
    // = 5 s. Once it reads 2, the second piece is already with the program and the next sound
    // cannot join it.
    for (int i = 0; i < 100 && runs() < 2; ++i) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(runs(), 2);
    play(1.0, 0.25f);
    Json r = stop();
    // The failed chunk leaves neither a gap nor a double blank between its neighbours.
    EXPECT_EQ(r["transcript"], "one three");
    EXPECT_EQ(chunk_texts(), (std::vector<std::string>{"one", "three"}));
    // The failed chunk's 16 kHz mix comes back as the recording: 0.75 s at level 0.5.
    EXPECT_EQ(r["sample_count"], 12000);
    EXPECT_EQ(r["seconds"], 0.75);
    auto wav = decode_base64(r["wav_base64"].get<std::string>());
    ASSERT_TRUE(wav.ok());
    // A 44-byte header followed by 12000 samples of two bytes each.
    ASSERT_EQ(wav->size(), 44u + 2 * 12000);
    // The first sample, low byte first: 0.5 × 32767 = 16383.5, with the fraction dropped.
    EXPECT_EQ((*wav)[44] | ((*wav)[45] << 8), 16383);
    expect_no_temp_files();

    // The next recording starts with nothing kept.
    use_stub("four");
    // The stub would otherwise go on at run 4, past its single word, and print only the blank
    // marker.
    fs::remove(counter);
    ASSERT_TRUE(start_capture(state, app).ok());
    play(1.0);
    Json next = stop();
    EXPECT_EQ(next["transcript"], "four");
    // Had the failed chunk of the first recording still been kept, its audio would show up here.
    EXPECT_EQ(next["wav_base64"], "");
}

TEST_F(LiveCapture, MissingProgramStillRecordsLiveAndLosesNothing) {
    // Live mode depends on the model and not on the program, so the thread starts and every chunk
    // it tries fails.
    env.set("QUILLARY_WHISPER_CLI", (root / "no such program").string());
    ASSERT_TRUE(start_capture(state, app).ok());
    {
        std::lock_guard lock(state.chunk_thread.mutex);
        EXPECT_TRUE(state.chunk_thread.thread.has_value());
    }
    play(1.0);
    // Two chunk periods, long enough for the thread to try the first second and fail before the
    // next one is played.
    std::this_thread::sleep_for(400ms);
    play(1.0);
    Json r = stop();
    EXPECT_EQ(r["transcript"], "");
    // Both seconds come back, 2 × 16000 samples, whether they failed in the chunk thread or at the
    // stop.
    EXPECT_EQ(r["sample_count"], 32000);
    EXPECT_EQ(r["seconds"], 2.0);
    EXPECT_EQ(chunk_texts(), std::vector<std::string>{});
    expect_no_temp_files();
}

TEST_F(LiveCapture, WithoutAModelTheRecordingIsWhole) {
    use_stub("words");
    env.unset("QUILLARY_WHISPER_MODEL");
    ASSERT_TRUE(start_capture(state, app).ok());
    {
        std::lock_guard lock(state.chunk_thread.mutex);
        // Without a model at the start there is no chunk thread, and the audio is left whole for
        // the stop.
        EXPECT_FALSE(state.chunk_thread.thread.has_value());
    }
    play(1.0);
    Json r = stop();
    EXPECT_EQ(r["sample_count"], 16000);
    EXPECT_NE(r["wav_base64"], "");
    EXPECT_EQ(r["transcript"], "");
    // The stub writes its counter on every run, so a missing file proves that there was none.
    EXPECT_FALSE(fs::exists(counter)) << "no program is run without a model";
}

TEST_F(LiveCapture, WholeRecordingIsTranscribedOnceAtStop) {
    use_stub("whole");
    // Only the start sees no model. Live mode is decided there and stays off, while the stop looks
    // for the model again and finds it.
    env.unset("QUILLARY_WHISPER_MODEL");
    ASSERT_TRUE(start_capture(state, app).ok());
    play(1.0);
    // The model turns up during the recording (as a finished download would record it).
    env.set("QUILLARY_WHISPER_MODEL", (root / "model.bin").string());
    Json r = stop();
    EXPECT_EQ(r["transcript"], "whole");
    EXPECT_EQ(r["sample_count"], 16000);
    // Unlike a live recording whose chunks all succeeded, this one returns its audio together with
    // the transcript.
    EXPECT_NE(r["wav_base64"], "");
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(chunk_texts(), std::vector<std::string>{});
}

TEST(ChunkPeriod, TwentyFiveSecondsUnlessATestSetsIt) {
    ScopedEnv env;
    constexpr auto kDefault = 25000ms;
    env.unset("QUILLARY_CHUNK_PERIOD_MS");
    EXPECT_EQ(chunk_period(), kDefault);
    // Only a whole positive number counts. Zero, a negative number, trailing letters as in "12x"
    // and an empty value all give the default.
    const std::pair<const char*, std::chrono::milliseconds> cases[] = {
        {"300", 300ms}, {"1", 1ms}, {"0", kDefault}, {"-5", kDefault}, {"12x", kDefault}, {"", kDefault}};
    for (auto& [value, expected] : cases) {
        // The variable is set anew between calls in one process, so chunk_period() has to read it
        // each time and not keep its first answer.
        env.set("QUILLARY_CHUNK_PERIOD_MS", value);
        EXPECT_EQ(chunk_period(), expected) << value;
    }
}

// The whole path as the page uses it: quillary-host with the fake audio devices playing in
// real time, the stub program, and a short chunk period.
TEST(LiveCaptureHost, RecordingStreamsChunksAndEndsWithTheJoinedTranscript) {
    TempDir dir;
    fs::path root = dir.path();
    fs::create_directories(root / "home");
    fs::create_directories(root / "tmp");
    test::write_text(root / "model.bin", "model");
    // Six words are more than the short recording should need at 700 ms a chunk; later runs would
    // add no text.
    test::write_text(root / "bin" / "whisper-cli",
                     stub_script(root / "runs", "alpha beta gamma delta epsilon zeta", ""), 0755);
    test::HostSession host({{"HOME", (root / "home").string()},
                            {"TMPDIR", (root / "tmp").string()},
                            {"QUILLARY_AUDIO", "fake"},
                            {"QUILLARY_WHISPER_CLI", (root / "bin" / "whisper-cli").string()},
                            {"QUILLARY_WHISPER_MODEL", (root / "model.bin").string()},
                            {"QUILLARY_CHUNK_PERIOD_MS", "700"}});
    Json started = host.call("start_capture");
    ASSERT_TRUE(test::answer_ok(started)) << started.dump();
    EXPECT_TRUE(started["value"].is_null());
    // The fake devices play in real time here, so the test waits for events and has no play() to
    // call.
    ASSERT_TRUE(host.wait_event("transcript-chunk", 20s)) << "first chunk";
    ASSERT_TRUE(host.wait_event("transcript-chunk", 20s)) << "second chunk";
    Json stopped = host.call("stop_capture");
    ASSERT_TRUE(test::answer_ok(stopped)) << stopped.dump();
    const Json& r = stopped["value"];

    // Every chunk arrived before the answer; the answer's transcript is their texts joined.
    std::vector<std::string> texts = {"alpha", "beta"};
    for (auto& e : host.events())
        if (e["event"] == "transcript-chunk") texts.push_back(e["payload"].get<std::string>());
    std::string joined;
    for (auto& t : texts) joined += (joined.empty() ? "" : " ") + t;
    EXPECT_EQ(r["transcript"], joined);
    EXPECT_EQ(joined.rfind("alpha beta", 0), 0u);
    // No audio is returned, so this is again the length of the transcript, with one blank between
    // texts.
    EXPECT_EQ(r["sample_count"], joined.size());
    EXPECT_EQ(r["wav_base64"], "");
    EXPECT_EQ(r["seconds"], 0.0);
    EXPECT_EQ(r["mic_active"], true);
    // The host has to end before the folder is listed, so that it can no longer add or remove
    // files there.
    EXPECT_EQ(host.finish(), 0);
    // The host's private folder is named by hand because TMPDIR was changed for the host process
    // only, not for this one.
    EXPECT_EQ(test::list_names(root / "tmp" / ("lf-quillary-" + std::to_string(::geteuid()))),
              std::vector<std::string>{});
}

TEST(LiveCaptureHost, FailingProgramReturnsTheAudioAndSaysWhy) {
    TempDir dir;
    fs::path root = dir.path();
    fs::create_directories(root / "home");
    test::write_text(root / "model.bin", "model");
    // The program prints text and then exits with 1. The transcript has to stay empty, so the
    // output of a failed run must not be used.
    test::write_text(root / "bin" / "whisper-cli", "#!/bin/sh\necho words\nexit 1\n", 0755);
    test::HostSession host({{"HOME", (root / "home").string()},
                            {"TMPDIR", root.string()},
                            {"QUILLARY_AUDIO", "fake:system"},
                            {"QUILLARY_WHISPER_CLI", (root / "bin" / "whisper-cli").string()},
                            {"QUILLARY_WHISPER_MODEL", (root / "model.bin").string()},
                            {"QUILLARY_CHUNK_PERIOD_MS", "600"}});
    ASSERT_TRUE(test::answer_ok(host.call("start_capture")));
    // Real time: with a 600 ms period this leaves room for two failing chunks and a remainder for
    // the stop.
    std::this_thread::sleep_for(1500ms);
    Json stopped = host.call("stop_capture");
    ASSERT_TRUE(test::answer_ok(stopped)) << stopped.dump();
    const Json& r = stopped["value"];
    EXPECT_EQ(r["transcript"], "");
    EXPECT_GT(r["sample_count"].get<int64_t>(), 16000);  // about 1.5 s at 16 kHz, none lost
    // Both sides are narrowed to float, so the digits gained or lost on the way through JSON do
    // not decide the comparison.
    EXPECT_EQ(static_cast<float>(r["seconds"].get<double>()),
              static_cast<float>(r["sample_count"].get<int64_t>()) / 16000.0f);
    auto wav = decode_base64(r["wav_base64"].get<std::string>());
    ASSERT_TRUE(wav.ok());
    EXPECT_EQ(wav->size(), 44u + 2 * r["sample_count"].get<size_t>());
    EXPECT_EQ(host.finish(), 0);
    // Read after finish(), when the host has written everything it will write.
    const std::string& err = host.stderr_text();
    EXPECT_NE(err.find("live chunks could not be transcribed (the speech-to-text program exited with code 1); "
                       "their audio is returned with the recording"),
              std::string::npos)
        << err;
}

// Stop's last transcription runs off the thread that answers the page's commands (the window's
// in the app): while the speech program is still at work on the last chunk, a command sent
// after Stop is answered, and Stop answers once the program is done.
TEST(LiveCaptureHost, StopLeavesCommandsAnsweringWhileItTranscribes) {
    TempDir dir;
    fs::path root = dir.path();
    fs::create_directories(root / "home");
    test::write_text(root / "model.bin", "model");
    // The program holds its run until the test lets it go.
    const fs::path running = root / "running", release = root / "release";
    test::write_text(root / "bin" / "whisper-cli",
                     "#!/bin/sh\ntouch '" + running.string() + "'\nwhile [ ! -e '" + release.string() +
                         "' ]; do sleep 0.05; done\necho ' last words'\n",
                     0755);
    test::HostSession host({{"HOME", (root / "home").string()},
                            {"TMPDIR", root.string()},
                            {"QUILLARY_AUDIO", "fake:system"},
                            {"QUILLARY_WHISPER_CLI", (root / "bin" / "whisper-cli").string()},
                            {"QUILLARY_WHISPER_MODEL", (root / "model.bin").string()},
                            // No chunk before the stop: its transcription is the only run.
                            {"QUILLARY_CHUNK_PERIOD_MS", "600000"}});
    ASSERT_TRUE(test::answer_ok(host.call("start_capture")));
    std::this_thread::sleep_for(1500ms);
    // send() gives back the command's number without waiting for its answer, which leaves the
    // session free for other commands; wait_answer() collects it below.
    const int stop = host.send("stop_capture");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(running) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(running)) << "the stop's transcription never started";

    Json status = host.call("speech_setup_status", Json::object(), 20s);
    EXPECT_TRUE(test::answer_ok(status)) << "a command sent during the stop waited for it: " << status.dump();
    // The program was still held when the status answer came, so that answer cannot simply have
    // arrived after the stop was finished.
    EXPECT_FALSE(fs::exists(release));
    // Commands are answered during this time, but a new recording is refused until the stop is
    // done with the last one.
    Json again = host.call("start_capture", Json::object(), 20s);
    EXPECT_EQ(test::answer_error(again), "The last recording is still being finished.") << again.dump();

    // The program looks for this file every 0.05 s, then prints its words and lets the stop
    // answer.
    test::write_text(release, "");
    Json stopped = host.wait_answer(stop);
    ASSERT_TRUE(test::answer_ok(stopped)) << stopped.dump();
    EXPECT_EQ(stopped["value"]["transcript"], "last words");
    EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace quillary
