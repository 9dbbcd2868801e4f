// Finding and downloading the speech resources, against a server on 127.0.0.1 that serves
// archives built by the test.

#include <gtest/gtest.h>
#include <sodium.h>

#include <random>

#include "core/private_file.h"
#include "host_session.h"
#include "speech/local_http_server.h"
#include "speech/speech_fixtures.h"
#include "speech/speech_resources.h"
#include "speech/whisper_paths.h"

namespace quillary {
namespace {

using test::HttpAnswer;
using test::LocalHttpServer;
using test::RecordingApp;
using test::ScopedEnv;
using test::TempDir;

std::string sha256_hex(const std::string& bytes) {
    unsigned char d[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : d) {
        // The high half of the byte goes first: 0xaf becomes "af".
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string random_bytes(size_t n, unsigned seed) {
    // The same seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// Each test builds an archive, serves it from the local server and lets the code under test
// download and unpack it into `target`. The address and the digest reach that code through
// environment variables, so a test changes one condition by overriding a single variable or answer
// after serve().
class SpeechDownload : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.path();
        env.set("TMPDIR", (root / "tmp").string());
        fs::create_directories(root / "tmp");
        target = root / "data" / "whisper";
        // Contents that compress (text, long repeats at every distance) and that do not.
        program = "#!/bin/sh\necho program\n" + random_bytes(3000, 1);
        std::string block = random_bytes(40000, 2);
        // The second block starts 110000 bytes after the first and the third 45000 after the
        // second. That last distance is beyond deflate's 32 KiB window but within the 64 KiB of
        // deflate64, so the longer reach of the latter gets used.
        model = block + std::string(70000, 'a') + block + random_bytes(5000, 3) + block;
        test::write_text(root / "src" / "whisper-cli", program, 0755);
        test::write_text(root / "src" / "ggml-small.en.bin", model, 0644);
        test::write_text(root / "src" / "notes.txt", "read me\n", 0644);
    }

    // Builds an archive with make_test_zip.py and answers its bytes.
    std::string make_zip(const std::string& method, const std::vector<std::string>& entries) {
        // The running number gives each archive its own file, since one test may build several.
        fs::path out = root / ("archive-" + std::to_string(++zips) + ".zip");
        std::vector<std::string> argv = {"python3", (test::source_dir() / "tests/speech/make_test_zip.py").string(),
                                         out.string(), method};
        argv.insert(argv.end(), entries.begin(), entries.end());
        EXPECT_EQ(test::run_tool(argv), 0) << method;
        return test::read_text(out);
    }

    std::vector<std::string> resource_entries() {
        // Each entry reads "name in the archive=file to take it from". The notes sit in a
        // subfolder, so unpacking has to create folders too.
        return {"whisper-cli=" + (root / "src/whisper-cli").string(),
                "ggml-small.en.bin=" + (root / "src/ggml-small.en.bin").string(),
                "docs/notes.txt=" + (root / "src/notes.txt").string()};
    }

    void serve(const std::string& zip, bool send_length = true) {
        server.answer("/downloads/whisper-resources-v1.zip", HttpAnswer{200, zip, send_length, ""});
        env.set("QUILLARY_WHISPER_URL", server.url("/downloads/whisper-resources-v1.zip"));
        // The digest always fits the archive being served, so even a damaged or hostile one passes
        // that check and has to be caught while unpacking.
        env.set("QUILLARY_WHISPER_SHA256", sha256_hex(zip));
    }

    // Runs the download thread's body and answers the phases it reported, in order.
    std::vector<std::string> run_thread() {
        // Called directly on the test's own thread, so all its events are recorded by the time it
        // returns.
        whisper_download_thread(app, target);
        std::vector<std::string> phases;
        for (auto& [event, payload] : app.events()) {
            if (event == "whisper-download") phases.push_back(payload["phase"].get<std::string>());
            // This is an event of its own without a phase; it is added as "ready" so that its
            // place after "done" can be checked.
            if (event == "whisper-ready") phases.push_back("ready");
        }
        return phases;
    }

    std::string error_message() {
        auto p = app.payloads("whisper-download");
        // Only the last download event counts; if that is not an error, the answer is empty.
        return p.empty() || p.back()["phase"] != "error" ? "" : p.back()["message"].get<std::string>();
    }

    // No downloaded copy and no staging folder is left anywhere.
    void expect_nothing_left() {
        auto tmp = private_temp_dir();
        ASSERT_TRUE(tmp.ok());
        EXPECT_EQ(test::list_names(*tmp), std::vector<std::string>{});
        // Staging folders are made beside the target, so any name here other than the target's own
        // is a leftover. A parent folder that was never created passes as well.
        for (auto& name : test::list_names(target.parent_path())) EXPECT_EQ(name, "whisper");
    }

    TempDir dir;
    ScopedEnv env;
    LocalHttpServer server;
    RecordingApp app;
    fs::path root, target;
    std::string program, model;
    int zips = 0;
};

TEST_F(SpeechDownload, EveryCompressionMethodUnpacks) {
    for (std::string method : {"stored", "deflate", "bzip2", "lzma", "xz", "zstd", "deflate64"}) {
        SCOPED_TRACE(method);
        // A new record for each method, so that the last phase checked below belongs to this
        // download. The target is not cleared: each round also replaces the complete folder of the
        // round before.
        RecordingApp fresh;
        std::string zip = make_zip(method, resource_entries());
        ASSERT_FALSE(zip.empty());
        serve(zip);
        auto status = download_whisper_resources(fresh, target);
        ASSERT_TRUE(status.ok()) << status.error();
        EXPECT_EQ(test::read_text(target / "whisper-cli"), program);
        EXPECT_EQ(test::read_text(target / "ggml-small.en.bin"), model);
        EXPECT_EQ(test::read_text(target / "docs" / "notes.txt"), "read me\n");
        struct stat st {};
        ASSERT_EQ(::stat((target / "whisper-cli").c_str(), &st), 0);
        EXPECT_TRUE(st.st_mode & S_IXUSR) << "execute bits are kept";
        ASSERT_EQ(::stat((target / "ggml-small.en.bin").c_str(), &st), 0);
        EXPECT_FALSE(st.st_mode & S_IXUSR);
        auto phases = fresh.payloads("whisper-download");
        ASSERT_FALSE(phases.empty());
        // The download itself ends with "extract"; "done" and "ready" are added by the thread body
        // that calls it.
        EXPECT_EQ(phases.back(), (Json{{"phase", "extract"}}));
        expect_nothing_left();
    }
}

TEST_F(SpeechDownload, ThreadReportsStartProgressExtractDoneReady) {
    // A large body with a declared length: whole-percent steps, rising, ending at 100.
    test::write_text(root / "src" / "ggml-small.en.bin", random_bytes(3 << 20, 4));
    // Stored, so the body stays at over 3 MiB and arrives in many pieces; a small one could jump
    // to 100 percent in a few steps.
    serve(make_zip("stored", resource_entries()));
    auto phases = run_thread();
    // One start, at least one progress report, then extract, done and ready.
    ASSERT_GE(phases.size(), 5u);
    EXPECT_EQ(phases.front(), "start");
    EXPECT_EQ(std::vector<std::string>(phases.end() - 3, phases.end()),
              (std::vector<std::string>{"extract", "done", "ready"}));
    uint64_t last = 0;
    size_t count = 0;
    for (auto& p : app.payloads("whisper-download")) {
        if (p["phase"] != "progress") continue;
        uint64_t pct = p["pct"].get<uint64_t>();
        // Strictly rising from 0, so neither a repeated percentage nor a report of 0 is accepted.
        // Together with the end at 100 this allows 100 reports at most.
        EXPECT_GT(pct, last);
        last = pct;
        ++count;
    }
    EXPECT_EQ(last, 100u);
    EXPECT_LE(count, 100u);
    EXPECT_GT(count, 50u);
    // Exactly one event, with null as its payload.
    EXPECT_EQ(app.payloads("whisper-ready"), std::vector<Json>{Json(nullptr)});
    expect_nothing_left();

    // The paths are recorded by the first complete check and kept after that.
    auto* paths = recorded_whisper_paths();
    ASSERT_NE(paths, nullptr);
    EXPECT_EQ(paths->cli, (target / "whisper-cli").string());
    EXPECT_EQ(paths->model, (target / "ggml-small.en.bin").string());
    fs::path other = root / "other";
    test::write_text(other / "whisper-cli", "x", 0755);
    test::write_text(other / "ggml-small.en.bin", "x");
    // The answer is about the folder asked for, so it is true here although the recorded pair
    // stays with the first folder.
    EXPECT_TRUE(find_whisper_resources(other));
    EXPECT_EQ(recorded_whisper_paths()->cli, (target / "whisper-cli").string());
    expect_nothing_left();
}

TEST_F(SpeechDownload, NoDeclaredLengthSendsNoProgress) {
    serve(make_zip("deflate", resource_entries()), /*send_length=*/false);
    auto phases = run_thread();
    // A percentage needs a total, and without a declared length there is none.
    EXPECT_EQ(phases, (std::vector<std::string>{"start", "extract", "done", "ready"}));
}

TEST_F(SpeechDownload, FailuresReportAnErrorAndLeaveNothing) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string message;  // the message, or its start when it ends with "…"
        // Tells whether the failure comes after the "extract" report, that is, in the archive and
        // not in the download.
        bool extracted;
    };
    std::string good = make_zip("deflate", resource_entries());
    auto entries_with = [&](const std::string& extra) {
        auto e = resource_entries();
        e.push_back(extra);
        return e;
    };
    // From the target, or from a staging folder beside it, this name leads to data/evil.txt, which
    // is looked for after each case.
    std::string slip = make_zip("stored", entries_with("../evil.txt=" + (root / "src/notes.txt").string()));
    std::string absolute =
        make_zip("stored", entries_with((root / "abs.txt").string() + "=" + (root / "src/notes.txt").string()));
    std::string link = make_zip("stored", entries_with("libhelper.so->/etc/passwd"));
    // Both files are present but one folder too deep, so unpacking succeeds and the check for the
    // files afterwards has to fail.
    std::string nested = make_zip("deflate", {"bundle/whisper-cli=" + (root / "src/whisper-cli").string(),
                                              "bundle/ggml-small.en.bin=" + (root / "src/ggml-small.en.bin").string()});
    std::string truncated_deflate64 = make_zip("deflate64", resource_entries());
    // Cut into the model's compressed data but keep the directory, so only the data is bad.
    truncated_deflate64[truncated_deflate64.size() / 2] ^= 0x55;

    // Cases that change a single thing serve the good archive first and then override the answer
    // or one variable, so nothing else can be the cause of the error.
    const Case cases[] = {
        {"404",
         [&] {
             serve(good);
             server.answer("/downloads/whisper-resources-v1.zip", {404, "gone", true, ""});
         },
         "download HTTP 404 Not Found", false},
        {"unknown status",
         [&] {
             serve(good);
             server.answer("/downloads/whisper-resources-v1.zip", {599, "", true, ""});
         },
         "download HTTP 599 <unknown status code>", false},
        {"wrong digest",
         [&] {
             serve(good);
             env.set("QUILLARY_WHISPER_SHA256", sha256_hex("other"));
         },
         "the download did not match its digest", false},
        {"no digest",
         [&] {
             serve(good);
             env.set("QUILLARY_WHISPER_SHA256", "");
         },
         "the speech resources download has no digest to check it against", false},
        {"refused connection",
         [&] {
             serve(good);
             env.set("QUILLARY_WHISPER_URL", "http://127.0.0.1:1/x.zip");
         },
         "…", false},
        {"zip slip", [&] { serve(slip); }, "archive entry \"../evil.txt\" leads outside the target folder", true},
        {"absolute path", [&] { serve(absolute); },
         "archive entry \"" + (root / "abs.txt").string() + "\" has an absolute path", true},
        {"link", [&] { serve(link); }, "archive entry \"libhelper.so\" is a link", true},
        {"not a zip", [&] { serve("just some bytes"); }, "the archive is not a ZIP file", true},
        {"corrupt deflate64", [&] { serve(truncated_deflate64); }, "archive entry \"ggml-small.en.bin…", true},
        {"files in a subfolder", [&] { serve(nested); }, "files missing after extract", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // The target is removed and the events are cleared, so files or reports of the previous
        // case cannot decide this one.
        fs::remove_all(target, ec);
        app.clear();
        c.arrange();
        auto phases = run_thread();
        ASSERT_GE(phases.size(), 2u);
        EXPECT_EQ(phases.front(), "start");
        EXPECT_EQ(phases.back(), "error");
        EXPECT_EQ(std::count(phases.begin(), phases.end(), "extract"), c.extracted ? 1 : 0);
        EXPECT_EQ(std::count(phases.begin(), phases.end(), "ready"), 0);
        std::string message = error_message();
        // "…" takes three bytes in UTF-8, hence the 3. A message that consists of it alone leaves
        // an empty start, which accepts whatever text the failed connection gives.
        if (c.message.size() >= 3 && c.message.compare(c.message.size() - 3, 3, "…") == 0) {
            EXPECT_EQ(message.rfind(c.message.substr(0, c.message.size() - 3), 0), 0u) << message;
        } else {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_FALSE(fs::exists(root / "data" / "evil.txt"));
        EXPECT_FALSE(fs::exists(root / "abs.txt"));
        EXPECT_FALSE(fs::exists(target / "whisper-cli"));
        expect_nothing_left();
    }
}

TEST_F(SpeechDownload, NoDigestMakesNoRequest) {
    serve(make_zip("stored", resource_entries()));
    env.set("QUILLARY_WHISPER_SHA256", "");
    EXPECT_FALSE(download_whisper_resources(app, target).ok());
    env.set("QUILLARY_WHISPER_SHA256", "1234");
    EXPECT_EQ(download_whisper_resources(app, target).error(),
              "the speech resources digest setting is not a SHA-256 digest");
    // Both bad settings, the empty and the too short one, are refused before the server is
    // contacted.
    EXPECT_EQ(server.requests(), 0);
    // The digest setting is read without regard to letter case.
    std::string zip = make_zip("stored", resource_entries());
    serve(zip);
    std::string upper = sha256_hex(zip);
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    env.set("QUILLARY_WHISPER_SHA256", upper);
    EXPECT_TRUE(download_whisper_resources(app, target).ok());
}

TEST_F(SpeechDownload, IncompleteTargetIsReplacedOnlyByACompleteUnpacking) {
    test::write_text(target / "ggml-small.en.bin", "old model");
    // A file that is not in the archive, to show later that the folder is replaced as a whole and
    // not merged.
    test::write_text(target / "stale.txt", "stale");
    // A staging folder left by an unpacking that was cut short.
    test::write_text(target.parent_path() / ".whisper.staging-999999" / "whisper-cli", "partial");

    // A failing unpacking leaves the old folder exactly as it was.
    std::string slip = make_zip("stored", {"whisper-cli=" + (root / "src/whisper-cli").string(),
                                           "../../evil=" + (root / "src/notes.txt").string()});
    // A good entry stands before the bad one, so the failure comes when part of the archive may
    // already be unpacked; none of that may reach the target.
    serve(slip);
    EXPECT_FALSE(download_whisper_resources(app, target).ok());
    EXPECT_EQ(test::read_text(target / "ggml-small.en.bin"), "old model");
    EXPECT_FALSE(fs::exists(target / "whisper-cli"));

    serve(make_zip("xz", resource_entries()));
    auto status = download_whisper_resources(app, target);
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(test::read_text(target / "ggml-small.en.bin"), model);
    EXPECT_EQ(test::read_text(target / "whisper-cli"), program);
    EXPECT_FALSE(fs::exists(target / "stale.txt"));
    // This covers the old staging folder written above as well: a successful unpacking clears away
    // what an earlier one left.
    expect_nothing_left();
}

// What the archive says of an entry's type and mode decides little: a file with no type bits is a
// file, the program is always made executable, nothing is left writable by others, and a program
// that still cannot be started is an error rather than "done".
TEST_F(SpeechDownload, EntryModesAreReadSafely) {
    const std::string cli = (root / "src/whisper-cli").string(), bin = (root / "src/ggml-small.en.bin").string();
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        std::string error;  // empty when the thread ends with "done" and "whisper-ready"
    };
    // The part after "#" sets the entry's mode in octal: 0100000 marks a regular file and 020000 a
    // character device, while 0700 alone has no type bits.
    const Case cases[] = {
        {"permission bits without a file type",
         {"whisper-cli=" + cli + "#0700", "ggml-small.en.bin=" + bin + "#0600"},
         ""},
        {"no Unix modes at all", {"whisper-cli=" + cli + "#dos", "ggml-small.en.bin=" + bin + "#dos"}, ""},
        {"readable but not executable program",
         {"whisper-cli=" + cli + "#0100644", "ggml-small.en.bin=" + bin + "#0100644"},
         ""},
        {"world-writable entries", {"whisper-cli=" + cli + "#0100777", "ggml-small.en.bin=" + bin + "#0100666"}, ""},
        {"a device",
         {"whisper-cli=" + cli, "ggml-small.en.bin=" + bin, "tty=" + cli + "#020644"},
         "archive entry \"tty\" is not a regular file"},
        {"the program is a folder",
         {"whisper-cli/", "ggml-small.en.bin=" + bin},
         "the speech program \"" + (target / "whisper-cli").string() + "\" cannot be run: it is not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Without this, a program unpacked by the previous case could stand in for one that this
        // case fails to deliver.
        fs::remove_all(target, ec);
        app.clear();
        serve(make_zip("stored", c.entries));
        auto phases = run_thread();
        if (!c.error.empty()) {
            EXPECT_EQ(phases.back(), "error");
            EXPECT_EQ(error_message(), c.error);
            EXPECT_EQ(std::count(phases.begin(), phases.end(), "ready"), 0);
            // The checks below read the unpacked files, which a failed case need not have.
            continue;
        }
        ASSERT_GE(phases.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(phases.end() - 3, phases.end()),
                  (std::vector<std::string>{"extract", "done", "ready"}))
            << error_message();
        EXPECT_EQ(test::read_text(target / "whisper-cli"), program);
        struct stat st {};
        ASSERT_EQ(::stat((target / "whisper-cli").c_str(), &st), 0);
        // The same mode is expected whatever the archive says: 0700 is widened, 0777 narrowed, and
        // 0644 gains its execute bits. The mask removes the file type but keeps the set-id and
        // sticky bits, so those would be noticed.
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        ASSERT_EQ(::stat((target / "ggml-small.en.bin").c_str(), &st), 0);
        // Likewise 0600 is widened and 0666 narrowed to 0644.
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        expect_nothing_left();
    }
}

TEST_F(SpeechDownload, RedirectIsFollowed) {
    std::string zip = make_zip("bzip2", resource_entries());
    serve(zip);
    server.answer("/moved.zip", HttpAnswer{302, "", true, server.url("/downloads/whisper-resources-v1.zip")});
    // Only the address changes; the digest set by serve() still belongs to the archive at the end
    // of the redirect.
    env.set("QUILLARY_WHISPER_URL", server.url("/moved.zip"));
    auto status = download_whisper_resources(app, target);
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(test::read_text(target / "ggml-small.en.bin"), model);
}

// The recorded pair is set once per process; ctest runs every test in a process of its own.
TEST(SpeechResourcesFind, BothFilesMustBeThere) {
    // The checks below need a process in which nothing is recorded yet, because a recorded pair
    // cannot be replaced.
    if (recorded_whisper_paths()) GTEST_SKIP() << "an earlier test in this process recorded the paths";
    TempDir dir;
    fs::path folder = dir.path();
    EXPECT_FALSE(find_whisper_resources(folder));
    test::write_text(folder / "whisper-cli", "x", 0755);
    EXPECT_FALSE(find_whisper_resources(folder));
    // A failed search records nothing, not even the half that was found.
    EXPECT_EQ(recorded_whisper_paths(), nullptr);
    // Existence is all that counts: a folder of that name will do.
    fs::create_directories(folder / "ggml-small.en.bin");
    EXPECT_TRUE(find_whisper_resources(folder));
    ASSERT_NE(recorded_whisper_paths(), nullptr);
    EXPECT_EQ(recorded_whisper_paths()->model, (folder / "ggml-small.en.bin").string());

    // The recorded pair is what the lookups fall back to without the environment variables.
    ScopedEnv env;
    // The variables come before the recorded pair, so any value from outside the test has to be
    // removed first.
    env.unset("QUILLARY_WHISPER_CLI");
    env.unset("QUILLARY_WHISPER_MODEL");
    EXPECT_EQ(whisper_cli_path(), (folder / "whisper-cli").string());
    EXPECT_EQ(whisper_model_path(), (folder / "ggml-small.en.bin").string());
    env.set("QUILLARY_WHISPER_MODEL", "/elsewhere/model.bin");
    // The variable wins even with a pair recorded, and its value is given back as it stands.
    EXPECT_EQ(whisper_model_path(), "/elsewhere/model.bin");
}

}  // namespace
}  // namespace quillary
