// The speech-to-text runner against stub programs (argument vector, working directory, the
// temporary WAV file, exit codes, the time limit) and against the real whisper-cli with a
// weightless model.

#include <gtest/gtest.h>

#include "core/private_file.h"
#include "host_session.h"
#include "speech/speech_fixtures.h"
#include "speech/whisper_paths.h"
#include "speech/whisper_runner.h"

namespace quillary {
namespace {

using test::ScopedEnv;
using test::TempDir;

struct FilterCase {
    const char* output;
    const char* text;
};

TEST(WhisperOutputFilter, DropsBracketsAndJoinsWords) {
    const FilterCase cases[] = {
        {" Hello (laughs) world \u266A [Music] ", "Hello world"},
        {"[BLANK_AUDIO]", ""},
        {"a) b", "a) b"},  // a closer at depth 0 stays
        {"((x)) y", "y"},
        {"(a [b) c] d", "d"},       // one depth shared by both kinds
        {"hello (world", "hello"},  // an unclosed bracket drops the rest
        {"one,\ntwo and\r\nthree\n", "one, two and three"},
        {"\u266A\u266A", ""},
        {"tab\tand\u00a0no-break\u2003em", "tab and no-break em"},  // Unicode white space
        {"", ""},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},  // invalid UTF-8 becomes U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(filter_whisper_output(c.output), c.text) << c.output;
}

TEST(WhisperTimeLimit, GrowsWithTheAudio) {
    EXPECT_EQ(whisper_time_limit_ms(""), 60000);
    EXPECT_EQ(whisper_time_limit_ms(std::string(44, 'x')), 60000);
    // 25 s of 16 kHz 16-bit mono audio: 800000 bytes after the header.
    EXPECT_EQ(whisper_time_limit_ms(std::string(44 + 800000, 'x')), 60000 + 250000);
}

// A stub program written by the test: it records its arguments, its working directory and
// whether its input file exists, prints `stdout_text` and exits with `code`.
class StubWhisper : public ::testing::Test {
protected:
    void SetUp() override {
        tmp_root = fs::path(dir.path()) / "tmp";
        fs::create_directories(tmp_root);
        env.set("TMPDIR", tmp_root.string());
        program_dir = fs::path(dir.path()) / "program dir";
        record = fs::path(dir.path()) / "record.txt";
        model = fs::path(dir.path()) / "model.bin";
        test::write_text(model, "model");
    }

    void write_stub(const std::string& stdout_text, int code, const std::string& extra = "") {
        std::string script = "#!/bin/sh\n"
                             "{ pwd; for a in \"$@\"; do echo \"$a\"; done; "
                             "if [ -f \"$4\" ]; then echo present; fi; } > '" +
                             record.string() + "'\n" + extra + "printf '%s' '" + stdout_text +
                             "'\necho log line >&2\nexit " + std::to_string(code) + "\n";
        test::write_text(program_dir / "whisper-cli", script, 0755);
        env.set("QUILLARY_WHISPER_CLI", (program_dir / "whisper-cli").string());
        env.set("QUILLARY_WHISPER_MODEL", model.string());
    }

    std::vector<std::string> recorded_lines() {
        std::vector<std::string> lines;
        std::string text = test::read_text(record);
        size_t start = 0;
        while (start < text.size()) {
            size_t nl = text.find('\n', start);
            lines.push_back(text.substr(start, nl - start));
            start = nl + 1;
        }
        return lines;
    }

    // Every temporary WAV file is gone after the run.
    void expect_no_temp_files() {
        auto dir = private_temp_dir();
        ASSERT_TRUE(dir.ok()) << dir.error();
        EXPECT_EQ(test::list_names(*dir), std::vector<std::string>{});
    }

    TempDir dir;
    ScopedEnv env;
    fs::path tmp_root, program_dir, record, model;
};

TEST_F(StubWhisper, RunsWithTheArgumentsInTheProgramsFolder) {
    write_stub("Hello (laughs) world", 0);
    std::string wav = test::tone_wav(0.1);
    auto run = run_whisper_checked(wav);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(*run, "Hello world");

    auto lines = recorded_lines();
    ASSERT_EQ(lines.size(), 9u) << test::read_text(record);
    EXPECT_EQ(lines[0], program_dir.string());
    EXPECT_EQ(lines[1], "-m");
    EXPECT_EQ(lines[2], model.string());
    EXPECT_EQ(lines[3], "-f");
    EXPECT_EQ(fs::path(lines[4]).parent_path(), tmp_root / ("lf-quillary-" + std::to_string(::geteuid())));
    // "lf-quillary-<pid>-<n>.wav": n counts this process's runs, whichever tests ran before.
    const std::string prefix = "lf-quillary-" + std::to_string(::getpid()) + "-";
    const std::string name = fs::path(lines[4]).filename().string();
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
    ASSERT_TRUE(name.ends_with(".wav")) << name;
    const int number = std::stoi(name.substr(prefix.size()));
    EXPECT_EQ(lines[5], "-nt");
    EXPECT_EQ(lines[6], "-l");
    EXPECT_EQ(lines[7], "en");
    EXPECT_EQ(lines[8], "present");
    expect_no_temp_files();

    // The private folder is closed to others; the next run takes the next number.
    struct stat st {};
    ASSERT_EQ(::stat(fs::path(lines[4]).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    run_whisper(wav);
    EXPECT_EQ(fs::path(recorded_lines()[4]).filename(), prefix + std::to_string(number + 1) + ".wav");
}

TEST_F(StubWhisper, TemporaryFileIsPrivateAndHoldsTheWav) {
    fs::path copy = fs::path(dir.path()) / "copy.wav";
    write_stub("x", 0, "stat -c %a \"$4\" > '" + copy.string() + ".mode'; cp \"$4\" '" + copy.string() + "'\n");
    std::string wav = test::tone_wav(0.2);
    run_whisper(wav);
    EXPECT_EQ(test::read_text(copy), wav);
    EXPECT_EQ(test::read_text(copy.string() + ".mode"), "600\n");
    expect_no_temp_files();
}

TEST_F(StubWhisper, RelativePathsAreMadeAbsolute) {
    write_stub("words", 0);
    fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    env.set("QUILLARY_WHISPER_CLI", "program dir/whisper-cli");
    env.set("QUILLARY_WHISPER_MODEL", "model.bin");
    auto run = run_whisper_checked(test::tone_wav(0.1));
    fs::current_path(cwd);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(*run, "words");
    auto lines = recorded_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], program_dir.string());
    EXPECT_EQ(lines[2], model.string());
}

TEST_F(StubWhisper, FailuresGiveNothing) {
    struct Case {
        const char* name;
        std::string output;
        int code;
        bool failed;
    };
    const Case cases[] = {
        {"text but exit 1", "some words", 1, true},
        {"exit 0 without words", "[BLANK_AUDIO]\n", 0, false},
        {"exit 0 with empty output", "", 0, false},
    };
    for (const auto& c : cases) {
        write_stub(c.output, c.code);
        auto run = run_whisper_checked(test::tone_wav(0.1));
        EXPECT_EQ(!run.ok(), c.failed) << c.name;
        if (run.ok()) {
            EXPECT_FALSE(*run) << c.name;
        }
        EXPECT_EQ(run_whisper(test::tone_wav(0.1)), std::nullopt) << c.name;
        expect_no_temp_files();
    }
    write_stub("x", 7);
    EXPECT_EQ(run_whisper_checked(test::tone_wav(0.1)).error(), "the speech-to-text program exited with code 7");
}

TEST_F(StubWhisper, MissingProgramOrModel) {
    write_stub("words", 0);
    env.set("QUILLARY_WHISPER_CLI", (fs::path(dir.path()) / "no such program").string());
    auto run = run_whisper_checked(test::tone_wav(0.1));
    ASSERT_FALSE(run.ok());
    EXPECT_NE(run.error().find("could not be started"), std::string::npos) << run.error();
    expect_no_temp_files();

    // Without a program or model anywhere, nothing is run and nothing is written.
    if (!recorded_whisper_paths()) {
        env.unset("QUILLARY_WHISPER_CLI");
        EXPECT_EQ(whisper_cli_path(), std::nullopt);
        auto none = run_whisper_checked(test::tone_wav(0.1));
        ASSERT_FALSE(none.ok());
        EXPECT_EQ(none.error(), "no speech-to-text program is set up");
    }
    // An empty value counts as set.
    env.set("QUILLARY_WHISPER_CLI", "");
    EXPECT_EQ(whisper_cli_path(), "");
    EXPECT_FALSE(run_whisper_checked(test::tone_wav(0.1)).ok());
}

TEST_F(StubWhisper, HungProgramIsKilledAtTheLimit) {
    write_stub("late words", 0, "sleep 30\n");
    auto start = std::chrono::steady_clock::now();
    auto run = run_whisper_checked(test::tone_wav(0.1), std::chrono::milliseconds(300));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(10));
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), "the speech-to-text program took too long and was stopped");
    expect_no_temp_files();
}

TEST_F(StubWhisper, LargeOutputOnBothStreamsIsDrained) {
    // More than a pipe holds on each stream, written alternately: a runner that read only one
    // stream would deadlock here.
    write_stub("end", 0,
               "i=0; while [ $i -lt 2000 ]; do echo 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' >&2; "
               "echo 'word'; i=$((i+1)); done\n");
    auto run = run_whisper_checked(test::tone_wav(0.1), std::chrono::seconds(30));
    ASSERT_TRUE(run.ok() && *run) << (run.ok() ? "no words" : run.error());
    EXPECT_EQ((*run)->size(), 2000 * 5 + 3);
}

// The real program, built by scripts/build-whisper.sh, with a model that has no weights: it
// loads, runs the whole pipeline and prints no words.
class RealWhisper : public ::testing::Test {
protected:
    void SetUp() override {
        auto cli = test::built_whisper_cli();
        if (!cli) GTEST_SKIP() << "whisper-cli is not built (scripts/build-whisper.sh)";
        program = *cli;
        env.set("TMPDIR", dir.path());
        model = fs::path(dir.path()) / "ggml-tiny.en.bin";
        ASSERT_TRUE(test::make_weightless_model("tiny.en", model));
        env.set("QUILLARY_WHISPER_CLI", program.string());
        env.set("QUILLARY_WHISPER_MODEL", model.string());
    }
    TempDir dir;
    ScopedEnv env;
    fs::path program, model;
};

TEST_F(RealWhisper, WeightlessModelRunsAndPrintsNoWords) {
    auto run = run_whisper_checked(test::tone_wav(2.0));
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_FALSE(*run) << **run;
}

TEST_F(RealWhisper, BadModelIsAFailure) {
    test::write_text(model, "not a model");
    auto run = run_whisper_checked(test::tone_wav(1.0));
    EXPECT_FALSE(run.ok());
}

}  // namespace
}  // namespace quillary
