// The whole update as the page runs it, through the bridge: "plugin:updater|check" against an
// https server on 127.0.0.1 with a throwaway CA, then "plugin:updater|download_and_install"
// with a progress channel, the signature check, the install over a stand-in program in a
// temporary folder, and the restart that starts the new program.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>

#include "config/app_context.h"
#include "framework/app.h"
#include "framework/app_origin.h"
#include "framework/process.h"
#include "framework/updater/https_fetch.h"
#include "framework/updater/minisign.h"
#include "framework/updater/updater.h"
#include "framework/updater_plugin.h"
#include "host_session.h"
#include "release_tools.h"

using namespace quillary;
using namespace quillary::test;
namespace fs = std::filesystem;

namespace {

// App needs a window side, and this one ignores what it is told, so the flow runs without a
// display. Because wake does nothing, call() has to poll the outbound queue itself.
struct SilentBackend : WindowBackend {
    void wake() override {}
    void show_main_window() override {}
    void before_exit() override {}
    Status open_url(const std::string&) override { return Status(); }
};

const char* const kOldProgram = "#!/bin/sh\necho old > \"$(dirname \"$0\")/ran-old\"\n";

// The new program leaves a marker with the arguments it was started with.
std::string new_program() {
    // The padding sits behind a # and so does not change what the script does; it makes the
    // package a little over 200,000 bytes, so the download has something to report progress on.
    return "#!/bin/sh\necho \"started $*\" > \"$(dirname \"$0\")/ran-new\"\n# " + std::string(200000, 'n') + "\n";
}

// In a child process of the test: what restart_app does, for a process started with `args`.
[[noreturn]] void restart_as_started_with(const fs::path& program, std::vector<std::string> args) {
    // args is taken by value and argv points into it. The function does not return, so these
    // pointers stay valid to the end.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    save_process_args(int(argv.size()), argv.data());
    restart_process_from(program);
}

// One server, its certificates, the keys and the published manifests serve the whole suite, while
// SetUp gives each test its own program folder and settings. A test changes env first, then calls
// start_app, then check, and passes that answer to install_found, which needs the rid from it.
class UpdateFlowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The server is local: a proxy of the machine's environment must not carry the calls.
        for (const char* name : {"no_proxy", "NO_PROXY"}) {
            const char* now = std::getenv(name);
            std::string list = now && *now ? std::string(now) + ",127.0.0.1" : std::string("127.0.0.1");
            ::setenv(name, list.c_str(), 1);
        }
        dir = new TempDir();
        fs::path root = fs::path(dir->path()) / "www";
        fs::create_directories(root);
        // The server shows the certificate signed by the first CA. The second signs nothing the
        // server uses, so a client that trusts just that one must refuse the connection.
        trusted = new TestCa(make_test_ca(dir->path(), "trusted"));
        unknown = new TestCa(make_test_ca(dir->path(), "unknown"));
        signer = new MinisignPair(make_minisign_pair(dir->path(), "signer"));
        stranger = new MinisignPair(make_minisign_pair(dir->path(), "stranger"));
        // Started before the manifests are written, because they hold its port, which the system
        // chooses anew for each run.
        server = new HttpsServer(root, *trusted);

        write_text(root / "quillary", new_program());
        // The signatures of this package are written to the same file in turn; minisign_sign
        // returns the text, so a later one does not disturb an earlier one.
        std::string good = base64_of(minisign_sign(*signer, root / "quillary", false));
        std::string legacy = base64_of(minisign_sign(*signer, root / "quillary", true));
        std::string foreign = base64_of(minisign_sign(*stranger, root / "quillary", false));
        auto manifest = [&](const std::string& version, const std::string& platforms) {
            // In a raw string \n stays as two characters, which JSON reads as a newline; the body
            // of the update is expected with a real one.
            return R"({"version":")" + version +
                   R"(","notes":"- **Faster** start\n- fixes","pub_date":"2026-12-01T10:00:00Z","platforms":{)" +
                   platforms + "}}";
        };
        auto entry = [&](const std::string& name, const std::string& url, const std::string& sig) {
            return "\"" + name + R"(":{"url":")" + url + R"(","signature":")" + sig + "\"}";
        };
        std::string package = server->url("quillary");
        write_text(root / "latest.json", manifest("0.3.0", entry("linux-x86_64", package, good)));
        write_text(root / "legacy.json", manifest("0.3.0", entry("linux-x86_64-bin", package, legacy)));
        write_text(root / "same.json", manifest("0.2.13", entry("linux-x86_64", package, good)));
        write_text(root / "windows.json", manifest("0.3.0", entry("windows-x86_64", package, good)));
        write_text(root / "foreign.json", manifest("0.3.0", entry("linux-x86_64", package, foreign)));
        // The server has no file of this name, while the manifest is in order: the check succeeds
        // and the download fails.
        write_text(root / "missing.json", manifest("0.3.0", entry("linux-x86_64", server->url("nothing"), good)));
        std::string plain = "http://127.0.0.1:" + std::to_string(server->port()) + "/quillary";
        write_text(root / "plain.json", manifest("0.3.0", entry("linux-x86_64", plain, good)));
        write_text(root / "redirect.json",
                   manifest("0.3.0", entry("linux-x86_64", server->url("redirect/" + plain), good)));
        write_text(root / "redirect-https.json",
                   manifest("0.3.0", entry("linux-x86_64", server->url("redirect/" + package), good)));
        // The package changed after it was signed.
        std::string tampered = new_program();
        // Byte 40 is the space after dirname, which becomes an exclamation mark. The length stays
        // the same, and the manifest carries the signature of the untouched package.
        tampered[40] ^= 0x01;
        write_text(root / "tampered", tampered);
        write_text(root / "tampered.json", manifest("0.3.0", entry("linux-x86_64", server->url("tampered"), good)));
    }
    static void TearDownTestSuite() {
        delete server;
        delete signer;
        delete stranger;
        delete trusted;
        delete unknown;
        delete dir;
    }

    void SetUp() override {
        // The counter goes up at each call, so a test may call SetUp again for every case of a
        // table and get a new folder, the old program and settings free of the last case's
        // changes.
        install = fs::path(dir->path()) / ("install-" + std::to_string(++counter));
        fs::create_directories(install);
        program = install / "quillary";
        write_text(program, kOldProgram);
        fs::permissions(program, fs::perms(0755));
        env = {{kUpdateTestSwitch, "1"},
               {"QUILLARY_UPDATE_ENDPOINT", server->url("latest.json")},
               {"QUILLARY_UPDATE_PUBKEY", signer->pubkey_base64()},
               {"QUILLARY_UPDATE_CA", trusted->ca_cert.string()},
               {"QUILLARY_UPDATE_TARGET", program.string()}};
    }

    // A fresh application whose updater reads `env`.
    void start_app() {
        AppBuilder builder;
        // The updater gets its settings from env instead of the process's environment. An absent
        // name gives null, as getenv does; the pointer leads into the map and lasts until that
        // entry is changed.
        auto lookup = [this](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        };
        builder.plugin(std::make_unique<UpdaterPlugin>(lookup));
        app = std::make_unique<App>(std::move(builder), build_app_context(EmbeddedResources{}), backend);
    }

    // Sends one page call and collects what goes out until its answer: the answer envelope, and
    // the channel messages before it.
    Json call(const std::string& cmd, const Json& args = Json::object()) {
        uint64_t id = next++;
        CallOrigin origin{true, app_url("index.html"), "main", "main"};
        app->handle_page_message(origin, write_json(Json{{"cmd", cmd}, {"args", args}}), id);
        // Clearing after the send loses nothing, as the output waits in the queue until take()
        // below.
        scripts.clear();
        // Past the 60 seconds the caller gets an answer without "ok", so its check fails instead
        // of the test hanging.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto& item : app->outbound().take()) {
                if (item.kind == Outbound::Kind::Script) {
                    scripts.push_back(item.text);
                } else if (item.reply_id == id) {
                    // Whatever follows the answer in this batch is dropped, so scripts holds just
                    // what went out before it.
                    return Json::parse(item.text);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return Json{{"timeout", true}};
    }

    Json check() { return call("plugin:updater|check"); }
    Json install_found(const Json& checked, uint64_t channel = 41) {
        return call("plugin:updater|download_and_install", {{"onEvent", channel}, {"rid", checked["value"]["rid"]}});
    }

    // The program is the old one, and nothing else was left in its folder.
    void expect_untouched() {
        EXPECT_EQ(read_text(program), kOldProgram);
        // A temporary file left by a failed install would appear in this list, since an update is
        // written beside the program.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(install)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"quillary"});
    }

    static TempDir* dir;
    static TestCa* trusted;
    static TestCa* unknown;
    static MinisignPair* signer;
    static MinisignPair* stranger;
    static HttpsServer* server;
    static int counter;

    // Declared before app, so that app is destroyed first and its backend still exists then.
    SilentBackend backend;
    std::unique_ptr<App> app;
    std::map<std::string, std::string> env;
    fs::path install, program;
    std::vector<std::string> scripts;
    uint64_t next = 1;
};

TempDir* UpdateFlowTest::dir = nullptr;
TestCa* UpdateFlowTest::trusted = nullptr;
TestCa* UpdateFlowTest::unknown = nullptr;
MinisignPair* UpdateFlowTest::signer = nullptr;
MinisignPair* UpdateFlowTest::stranger = nullptr;
HttpsServer* UpdateFlowTest::server = nullptr;
int UpdateFlowTest::counter = 0;

}  // namespace

TEST_F(UpdateFlowTest, AGoodUpdateIsInstalledOverTheProgramAndTheRestartStartsIt) {
    start_app();
    Json checked = check();
    ASSERT_EQ(checked["ok"], true) << checked;
    const Json& update = checked["value"];
    EXPECT_EQ(update["version"], "0.3.0");
    EXPECT_EQ(update["currentVersion"], "0.2.13");
    EXPECT_EQ(update["body"], "- **Faster** start\n- fixes");
    EXPECT_EQ(update["date"], "2026-12-01T10:00:00Z");
    EXPECT_EQ(update["rawJson"]["version"], "0.3.0");
    // Checking again finds the same release under the same rid.
    EXPECT_EQ(check()["value"]["rid"], update["rid"]);

    Json installed = install_found(checked, 41);
    ASSERT_EQ(installed["ok"], true) << installed;
    EXPECT_EQ(installed["value"], nullptr);

    // Started with the length, progress adding up to it, then Finished, all on channel 41 and
    // before the answer.
    std::string prefix = "window.__QUILLARY_IPC__&&window.__QUILLARY_IPC__.deliver(41,";
    std::vector<Json> messages;
    for (const auto& s : scripts) {
        ASSERT_EQ(s.substr(0, prefix.size()), prefix) << s;
        // Cuts off the prefix and the closing ");" so that the message's JSON is left:
        // deliver(41,{"event":"Finished"}); gives {"event":"Finished"}.
        messages.push_back(Json::parse(s.substr(prefix.size(), s.size() - prefix.size() - 2)));
    }
    // At least Started, one Progress and Finished; how many pieces the body comes in is not fixed,
    // so the loop adds up their lengths.
    ASSERT_GE(messages.size(), 3u);
    uint64_t size = new_program().size();
    EXPECT_EQ(messages.front(), (Json{{"event", "Started"}, {"data", {{"contentLength", size}}}}));
    EXPECT_EQ(messages.back(), (Json{{"event", "Finished"}}));
    uint64_t total = 0;
    for (size_t i = 1; i + 1 < messages.size(); ++i) {
        ASSERT_EQ(messages[i]["event"], "Progress");
        total += messages[i]["data"]["chunkLength"].get<uint64_t>();
    }
    EXPECT_EQ(total, size);

    EXPECT_EQ(read_text(program), new_program());
    struct stat st {};
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    // The download carries no file mode, so the installer has to see to it that the new program is
    // executable.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(fs::exists(install / "ran-old"));

    // The same update is not installed twice.
    EXPECT_EQ(install_found(checked)["error"], "this update is no longer known; check for updates again");

    // The restart starts the program file now in place, with the process's arguments, and
    // ends this process with status 0.
    EXPECT_EXIT(restart_as_started_with(program, {"quillary", "--automation"}), ::testing::ExitedWithCode(0), "");
    // EXPECT_EXIT waits just for the child that called the restart. The new program runs on its
    // own, so its marker may come later and is waited for up to ten seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(install / "ran-new") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // $* leaves out the program's own name, so of the two saved arguments --automation is the one
    // in the marker.
    EXPECT_EQ(read_text(install / "ran-new"), "started --automation\n");
    EXPECT_FALSE(fs::exists(install / "ran-old"));
}

// The manifest here brings two differences at once: the package is listed under linux-x86_64-bin
// and its signature is of the legacy kind. Both the check and the install must take them.
TEST_F(UpdateFlowTest, ALegacySignatureAndThePackageOfThisKindAreAccepted) {
    env["QUILLARY_UPDATE_ENDPOINT"] = server->url("legacy.json");
    start_app();
    Json checked = check();
    ASSERT_EQ(checked["ok"], true) << checked;
    Json installed = install_found(checked);
    ASSERT_EQ(installed["ok"], true) << installed;
    EXPECT_EQ(read_text(program), new_program());
}

TEST_F(UpdateFlowTest, ARedirectThatStaysOnHttpsIsFollowed) {
    env["QUILLARY_UPDATE_ENDPOINT"] = server->url("redirect-https.json");
    start_app();
    Json checked = check();
    ASSERT_EQ(checked["ok"], true) << checked;
    Json installed = install_found(checked);
    ASSERT_EQ(installed["ok"], true) << installed;
    EXPECT_EQ(read_text(program), new_program());
}

TEST_F(UpdateFlowTest, NoUpdateWhenTheOfferedVersionIsNotNewer) {
    env["QUILLARY_UPDATE_ENDPOINT"] = server->url("same.json");
    start_app();
    Json checked = check();
    ASSERT_EQ(checked["ok"], true) << checked;
    // No update is a success with a null value, not a failure, so a caller has to look at both
    // fields.
    EXPECT_EQ(checked["value"], nullptr);
    expect_untouched();
}

TEST_F(UpdateFlowTest, ChecksThatCannotBeTrustedOrUsedFail) {
    // The port is the https server's own and the file exists there, so the expected refusal is
    // about the scheme, and its text names the address.
    std::string http = "http://127.0.0.1:" + std::to_string(server->port()) + "/latest.json";
    struct Case {
        std::string name;
        std::map<std::string, std::string> overrides;
        std::string error;  // the start of the failure
    };
    // Where the connection itself fails, just the start of the text is fixed, as the reason after
    // it may vary. The manifest none.json is not published, which gives the 404; windows.json can
    // be read but has no entry for this platform.
    std::vector<Case> cases = {
        {"plain http", {{"QUILLARY_UPDATE_ENDPOINT", http}}, kHttpsOnlyText + http},
        {"unknown CA",
         {{"QUILLARY_UPDATE_CA", unknown->ca_cert.string()}},
         "the download from " + server->url("latest.json") + " failed: "},
        {"system store", {{"QUILLARY_UPDATE_CA", ""}}, "the download from " + server->url("latest.json") + " failed: "},
        {"missing platform",
         {{"QUILLARY_UPDATE_ENDPOINT", server->url("windows.json")}},
         "the release manifest has no package for linux-x86_64"},
        {"no manifest",
         {{"QUILLARY_UPDATE_ENDPOINT", server->url("none.json")}},
         "the update server answered 404 for " + server->url("none.json")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case afresh; without it the overrides of the case before would still be in
        // env.
        SetUp();
        for (const auto& [k, value] : c.overrides) env[k] = value;
        start_app();
        Json checked = check();
        ASSERT_EQ(checked["ok"], false) << checked;
        EXPECT_EQ(checked["error"].get<std::string>().substr(0, c.error.size()), c.error) << checked;
        expect_untouched();
    }
}

// In these cases the check still finds an update, because the manifest can be read and offers a
// newer version. The package's address, its bytes and the key that signed it are judged at the
// install, so the failure must come there and leave no file behind.
TEST_F(UpdateFlowTest, APackageThatDoesNotVerifyOrArriveIsNotInstalled) {
    struct Case {
        std::string manifest;
        std::string pubkey;  // empty: the signer's
        std::string error;   // the start of the failure
    };
    // The second and third case mirror each other: the stranger signs and the signer's key is set,
    // then the signer signs and the stranger's key is set. Both are refused by the key id.
    std::vector<Case> cases = {
        {"tampered.json", "", kSignatureMismatchText},
        {"foreign.json", "", kSignatureKeyMismatchText},
        {"latest.json", stranger->pubkey_base64(), kSignatureKeyMismatchText},
        {"latest.json", "bm90IGEga2V5", "the updater's public key is not usable"},
        {"missing.json", "", "the update server answered 404"},
        {"plain.json", "", kHttpsOnlyText},
        // A redirect may not leave https either.
        {"redirect.json", "", "the download from " + server->url("redirect/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest + " " + c.pubkey);
        SetUp();
        env["QUILLARY_UPDATE_ENDPOINT"] = server->url(c.manifest);
        if (!c.pubkey.empty()) env["QUILLARY_UPDATE_PUBKEY"] = c.pubkey;
        start_app();
        Json checked = check();
        ASSERT_EQ(checked["ok"], true) << checked;
        ASSERT_TRUE(checked["value"].is_object()) << checked;
        Json installed = install_found(checked);
        ASSERT_EQ(installed["ok"], false) << installed;
        EXPECT_EQ(installed["error"].get<std::string>().substr(0, c.error.size()), c.error) << installed;
        expect_untouched();
    }
}

TEST_F(UpdateFlowTest, AnInstallIntoAFolderThatCannotBeWrittenLeavesTheProgramAlone) {
    // The folder is not created beforehand, so the new file has no place beside its target.
    // expect_untouched looks at the parent, where a folder made by the updater would show up too.
    env["QUILLARY_UPDATE_TARGET"] = (install / "missing-folder" / "quillary").string();
    start_app();
    Json checked = check();
    ASSERT_EQ(checked["ok"], true) << checked;
    Json installed = install_found(checked);
    ASSERT_EQ(installed["ok"], false);
    EXPECT_NE(installed["error"].get<std::string>().find("the update could not be written beside the program"),
              std::string::npos)
        << installed;
    expect_untouched();
}

TEST_F(UpdateFlowTest, TheCommandsReadThePagesArguments) {
    // No check is made, so no rid has been handed out. The arguments are read before the rid is
    // looked up: a missing or mistyped one gets its own error, and just the well-formed 999 gets
    // as far as being unknown.
    start_app();
    EXPECT_EQ(call("plugin:updater|download_and_install", {{"rid", 1}})["error"],
              "invalid args `onEvent` for command `download_and_install`: command download_and_install missing "
              "required key onEvent");
    EXPECT_EQ(call("plugin:updater|download_and_install", {{"onEvent", 3}, {"rid", "x"}})["error"],
              "invalid args `rid` for command `download_and_install`: invalid type: string \"x\", expected u64");
    EXPECT_EQ(call("plugin:updater|download_and_install", {{"onEvent", 3}, {"rid", 999}})["error"],
              "this update is no longer known; check for updates again");
    expect_untouched();
}

// The manifest's version is not signed, so an older signed package could be offered as a newer
// release: only a package signed after the running release is offered and installed. Before
// the first update the running release's time is this build's own; after it, the installed
// package's.
TEST_F(UpdateFlowTest, OnlyAPackageSignedAfterTheRunningReleaseIsOfferedAndInstalled) {
    fs::path root = fs::path(dir->path()) / "www";
    const int64_t now = ::time(nullptr);
    // Puts a package signed with `comment` on the server, offered by the manifest `manifest`.
    auto publish = [&](const std::string& manifest, const std::string& name, const std::string& comment) {
        // The package's bytes are the same each time; what differs is the signed comment, so the
        // outcome depends on its time. Writing a manifest again under the same name replaces the
        // offer.
        write_text(root / (name + ".bin"), new_program());
        std::string sig = base64_of(minisign_sign(*signer, root / (name + ".bin"), false, comment));
        write_text(root / (manifest + ".json"), R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":")" +
                                                    server->url(name + ".bin") + R"(","signature":")" + sig + "\"}}}");
    };
    auto signed_at = [](int64_t t) { return "timestamp:" + std::to_string(t) + "\tfile:quillary"; };
    // A fresh start's check of a manifest offering one package: its answer.
    auto check_offer = [&](const std::string& name, const std::string& comment) {
        publish(name, name, comment);
        env["QUILLARY_UPDATE_ENDPOINT"] = server->url(name + ".json");
        start_app();
        Json checked = check();
        EXPECT_EQ(checked["ok"], true) << checked;
        return checked;
    };

    // Not offered at all: nothing is downloaded that the install would refuse.
    const std::pair<const char*, std::string> not_offered[] = {
        {"before-build", signed_at(build_time() - 86400)},
        {"at-build", signed_at(build_time())},
        {"no-time", "file:quillary"},
    };
    testing::internal::CaptureStderr();
    for (const auto& [name, comment] : not_offered) {
        SCOPED_TRACE(name);
        // The time must be strictly later: one day (86400 seconds) before the build, the very
        // second of the build and no time at all each give a null value. The page is not told why,
        // so the reason is looked for in the log.
        EXPECT_EQ(check_offer(name, comment)["value"], nullptr);
        expect_untouched();
    }
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[updater] version 0.3.0 is not offered"), std::string::npos) << log;

    Json checked = check_offer("later", signed_at(now + 1000));
    ASSERT_TRUE(checked["value"].is_object()) << checked;
    Json installed = install_found(checked);
    ASSERT_EQ(installed["ok"], true) << installed;
    EXPECT_EQ(read_text(program), new_program());
    // The install keeps the signing time of the package; from here on this time, and not the
    // build's, is the one an offer has to pass.
    EXPECT_EQ(installed_signed_at(program), now + 1000);

    // Signed after this build but before the installed package: older than what runs now.
    EXPECT_EQ(check_offer("between", signed_at(now + 500))["value"], nullptr);

    // Two updates found before either is installed: once the newer is in place, the older one
    // is refused at its install.
    env["QUILLARY_UPDATE_ENDPOINT"] = server->url("pair.json");
    // One app makes both checks, as it has to know both updates at once. pair.json is rewritten in
    // between, so the same address offers now + 1500 first and now + 2000 second, both later than
    // the installed now + 1000.
    start_app();
    publish("pair", "pair-older", signed_at(now + 1500));
    Json older = check();
    ASSERT_TRUE(older["value"].is_object()) << older;
    publish("pair", "pair-newer", signed_at(now + 2000));
    Json newer = check();
    ASSERT_TRUE(newer["value"].is_object()) << newer;
    // Different rids show that the second find did not take the place of the first, so the older
    // one can still be asked for.
    ASSERT_NE(newer["value"]["rid"], older["value"]["rid"]);
    installed = install_found(newer);
    ASSERT_EQ(installed["ok"], true) << installed;
    // Known and well signed, but now + 1500 is before the installed now + 2000: the time is
    // compared again at the install, not just at the check.
    installed = install_found(older);
    ASSERT_EQ(installed["ok"], false) << installed;
    EXPECT_EQ(installed["error"].get<std::string>().substr(0, std::strlen(kOlderPackageText)), kOlderPackageText);
    EXPECT_EQ(installed_signed_at(program), now + 2000);

    // A program put in place by other means is not the one installed: its own build time counts.
    write_text(program, kOldProgram);
    // The kept time belongs to the package that was installed, and the file at this path no longer
    // is that package.
    EXPECT_EQ(installed_signed_at(program), std::nullopt);
    // The same offer of now + 500 that was turned down above is made again, and this time it
    // stands, since it is later than the build.
    checked = check_offer("between", signed_at(now + 500));
    ASSERT_TRUE(checked["value"].is_object()) << checked;
    installed = install_found(checked);
    ASSERT_EQ(installed["ok"], true) << installed;
}
