// speech_setup_status through quillary-host: what the page learns about the speech program and
// its model before a call, for each way the two files can be (or not be) in place.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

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

}  // namespace
}  // namespace quillary
