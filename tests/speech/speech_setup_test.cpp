// speech_setup_status through quillary-host: what the page learns about the speech program and
// its model before a call, for each way the two files can be (or not be) in place.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "host_session.h"

namespace quillary {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& p, bool executable) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
    ::chmod(p.c_str(), executable ? 0755 : 0644);
}

struct SetupCase {
    const char* name;
    bool program;  // whisper-cli in the data folder's whisper folder
    bool program_executable;
    bool model;                // ggml-small.en.bin beside it
    bool env_program_missing;  // QUILLARY_WHISPER_CLI names a file that is not there
    bool want_program;
    bool want_model;
};

TEST(SpeechSetupStatus, ReportsEachFileAndTheFolderToPutThemIn) {
    const SetupCase cases[] = {
        {"nothing", false, false, false, false, false, false},
        {"program only", true, true, false, false, true, false},
        {"model only", false, false, true, false, false, true},
        {"both", true, true, true, false, true, true},
        {"program not executable", true, false, true, false, false, true},
        {"configured program missing", true, true, true, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::path home = fs::path(dir.path()) / "home";
        fs::path folder = home / "lf-quillary" / "whisper";
        if (c.program) write_file(folder / "whisper-cli", c.program_executable);
        if (c.model) write_file(folder / "ggml-small.en.bin", false);
        std::map<std::string, std::string> env{{"HOME", home.string()},
                                               {"APPDATA", "\x01unset"},
                                               {"QUILLARY_WHISPER_CLI", "\x01unset"},
                                               {"QUILLARY_WHISPER_MODEL", "\x01unset"},
                                               {"QUILLARY_WHISPER_URL", "http://127.0.0.1:9/none.zip"}};
        if (c.env_program_missing) env["QUILLARY_WHISPER_CLI"] = (fs::path(dir.path()) / "absent-cli").string();
        test::HostSession host(env);
        Json a = host.call("speech_setup_status");
        ASSERT_TRUE(test::answer_ok(a)) << a.dump();
        const Json& v = a["value"];
        EXPECT_EQ(v["program_found"], c.want_program);
        EXPECT_EQ(v["model_found"], c.want_model);
        EXPECT_EQ(v["folder"], folder.string());
        EXPECT_EQ(v["program_name"], "whisper-cli");
        EXPECT_EQ(v["model_name"], "ggml-small.en.bin");
        EXPECT_EQ(host.finish(), 0);
    }
}

// Files put in place while the program runs count at once, and are the ones a recording
// then transcribes with: no restart needed.
TEST(SpeechSetupStatus, FilesAddedAfterStartCountAtOnce) {
    test::TempDir dir;
    fs::path home = fs::path(dir.path()) / "home";
    test::HostSession host({{"HOME", home.string()},
                            {"APPDATA", "\x01unset"},
                            {"QUILLARY_WHISPER_CLI", "\x01unset"},
                            {"QUILLARY_WHISPER_MODEL", "\x01unset"},
                            {"QUILLARY_WHISPER_URL", "http://127.0.0.1:9/none.zip"}});
    Json before = host.call("speech_setup_status");
    ASSERT_TRUE(test::answer_ok(before)) << before.dump();
    EXPECT_EQ(before["value"]["program_found"], false);
    EXPECT_EQ(before["value"]["model_found"], false);

    fs::path folder = home / "lf-quillary" / "whisper";
    write_file(folder / "whisper-cli", true);
    write_file(folder / "ggml-small.en.bin", false);
    Json after = host.call("speech_setup_status");
    ASSERT_TRUE(test::answer_ok(after)) << after.dump();
    EXPECT_EQ(after["value"]["program_found"], true);
    EXPECT_EQ(after["value"]["model_found"], true);
    EXPECT_EQ(host.finish(), 0);
}

// The speech program and its model put in the data folder while the program runs, after a call
// that had neither: the set-up status finds them, Retry transcribes the kept call with the
// program, and the next call is transcribed live, all without a restart.
TEST(SpeechSetupStatus, FilesAddedDuringARunServeRetryAndTheNextCall) {
    test::TempDir dir;
    fs::path home = fs::path(dir.path()) / "home";
    test::HostSession host({{"HOME", home.string()},
                            {"APPDATA", "\x01unset"},
                            {"TMPDIR", dir.path()},
                            {"QUILLARY_AUDIO", "fake:system"},
                            {"QUILLARY_CHUNK_PERIOD_MS", "500"},
                            {"QUILLARY_WHISPER_CLI", "\x01unset"},
                            {"QUILLARY_WHISPER_MODEL", "\x01unset"},
                            {"QUILLARY_WHISPER_URL", "http://127.0.0.1:9/none.zip"}});
    ASSERT_TRUE(test::answer_ok(host.call("start_capture")));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    Json first = host.call("stop_capture");
    ASSERT_TRUE(test::answer_ok(first)) << first.dump();
    EXPECT_EQ(first["value"]["transcript"], "");
    ASSERT_TRUE(first["value"].contains("recording_id")) << "the call's audio is kept for Retry: " << first.dump();

    fs::path folder = home / "lf-quillary" / "whisper";
    fs::create_directories(folder);
    {
        std::ofstream(folder / "whisper-cli") << "#!/bin/sh\necho ' spoken words'\n";
        ::chmod((folder / "whisper-cli").c_str(), 0755);
    }
    write_file(folder / "ggml-small.en.bin", false);

    Json status = host.call("speech_setup_status");
    ASSERT_TRUE(test::answer_ok(status)) << status.dump();
    EXPECT_EQ(status["value"]["program_found"], true);
    EXPECT_EQ(status["value"]["model_found"], true);

    Json retried = host.call("transcribe_recovered_recording", {{"id", first["value"]["recording_id"]}});
    ASSERT_TRUE(test::answer_ok(retried)) << retried.dump();
    EXPECT_EQ(retried["value"]["transcript"], "spoken words");
    EXPECT_EQ(retried["value"]["wav_base64"], "") << "the program transcribed it; nothing is left for the page";

    ASSERT_TRUE(test::answer_ok(host.call("start_capture")));
    ASSERT_TRUE(host.wait_event("transcript-chunk", std::chrono::seconds(30))) << "the next call is live";
    Json next = host.call("stop_capture");
    ASSERT_TRUE(test::answer_ok(next)) << next.dump();
    EXPECT_EQ(next["value"]["transcript"].get<std::string>().rfind("spoken words", 0), 0u) << next.dump();
    EXPECT_EQ(next["value"]["wav_base64"], "");
    EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace quillary
