// Start-up: the order of assembly, the context thread, the fatal paths; the origin and
// navigation rules; versions; restarting the process.

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "config/app_context.h"
#include "config/semver.h"
#include "core/fs.h"
#include "framework/app_origin.h"
#include "framework/process.h"
#include "host_session.h"
#include "shell/run.h"

using namespace quillary;

namespace {

struct RecordingWindowSystem : WindowSystem, WindowBackend {
    std::vector<std::string_view> plugins;
    bool capture_commands = false;
    int setups_after_window = 0;
    bool window_created = false;
    Status result;

    Status run(AppBuilder builder, AppContext context) override {
        // As in the real window system the application lives until the process ends: set-up
        // starts threads that keep its handle.
        App& app = *new App(std::move(builder), std::move(context), *this);
        plugins = app.plugin_names();
        capture_commands = app.commands().find("start_capture") && app.commands().find("stop_capture");
        window_created = true;
        app.run_setup();
        return result;
    }
    void wake() override {}
    void show_main_window() override {}
    void before_exit() override {}
    Status open_url(const std::string&) override { return Status(); }
};

}  // namespace

TEST(Start, AssemblesCommandsPluginsAndSetUpBeforeRunning) {
    // Set-up's background work uses a data folder of its own and outlives the test's scope.
    test::TempDir data;
    ::setenv("APPDATA", data.path().c_str(), 1);
    static RecordingWindowSystem ws;
    run(ws, EmbeddedResources{});
    EXPECT_TRUE(ws.window_created);
    EXPECT_TRUE(ws.capture_commands);
    EXPECT_EQ(ws.plugins, (std::vector<std::string_view>{"opener", "updater", "global-shortcut"}));
}

TEST(Start, TheContextIsBuiltOnceOnANamedThreadWith8MiBOfStack) {
    int calls = 0;
    size_t stack = 0;
    char name[32] = {};
    bool other_thread = false;
    auto main_thread = std::this_thread::get_id();
    AppContext ctx = build_context_on_thread(EmbeddedResources{}, [&](EmbeddedResources r) {
        ++calls;
        other_thread = std::this_thread::get_id() != main_thread;
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        pthread_getname_np(pthread_self(), name, sizeof name);
        return build_app_context(r);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(other_thread);
    EXPECT_GE(stack, size_t{8} << 20);
    EXPECT_STREQ(name, "gen-app-context");
    EXPECT_EQ(ctx.config.windows.size(), 1u);
}

TEST(StartDeathTest, AFailedContextEndsTheProcessWith101BeforeAnyWindow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RecordingWindowSystem ws;
            run_with(ws, EmbeddedResources{},
                     [](EmbeddedResources) -> AppContext { throw std::runtime_error("bad version"); });
            if (ws.window_created) std::_Exit(3);
        },
        ::testing::ExitedWithCode(101), "the generated application context failed during creation \\(bad version\\)");
}

TEST(StartDeathTest, AFrameworkThatCannotBuildTheAppEndsWith101) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RecordingWindowSystem ws;
            ws.result = fail("cannot open the display");
            run(ws, EmbeddedResources{});
        },
        ::testing::ExitedWithCode(101), "error while running the application: cannot open the display");
}

TEST(AppContext, TheConfigurationOfWindowMain) {
    AppContext ctx = build_app_context(EmbeddedResources{});
    EXPECT_EQ(ctx.config.display_name, "Lumenfold Quillary");
    EXPECT_EQ(ctx.config.identifier, "com.rowanmere.app");
    ASSERT_EQ(ctx.config.windows.size(), 1u);
    const WindowConfig& w = ctx.config.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Lumenfold Quillary");
    EXPECT_EQ(w.width, 1320);
    EXPECT_EQ(w.height, 800);
    EXPECT_EQ(w.min_width, 1000);
    EXPECT_EQ(w.min_height, 600);
    EXPECT_FALSE(w.max_width);
    EXPECT_FALSE(w.center);
    EXPECT_TRUE(w.visible && w.focus && w.resizable && w.decorations && w.drag_drop_enabled);
    EXPECT_FALSE(w.zoom_hotkeys_enabled);
    EXPECT_EQ(ctx.config.dev_server_url.size(), 22u);
    EXPECT_EQ(ctx.package.name, "Lumenfold Quillary");
    EXPECT_EQ(ctx.package.version.text(), "0.2.13");
    ASSERT_TRUE(ctx.config.plugins.count("updater"));
    EXPECT_EQ(ctx.config.plugins.size(), 1u);
    EXPECT_EQ(ctx.config.plugins["updater"].size(), 2u);
    EXPECT_FALSE(ctx.config.security.content_policy.empty());
}

TEST(SemVer, ParseAndPrecedence) {
    auto v = [](const char* t) { return std::move(parse_semver(t)).value(); };
    EXPECT_LT(compare_semver(v("0.2.13"), v("0.2.14")), 0);
    EXPECT_LT(compare_semver(v("0.2.13"), v("0.3.0")), 0);
    EXPECT_GT(compare_semver(v("0.2.13"), v("0.2.9")), 0);
    EXPECT_EQ(compare_semver(v("1.0.0+build.5"), v("1.0.0")), 0);
    // The published precedence example.
    const char* order[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0"};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        EXPECT_LT(compare_semver(v(order[i]), v(order[i + 1])), 0) << order[i];
    for (const char* bad :
         {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+", "v1.2.3", " 1.2.3"})
        EXPECT_FALSE(parse_semver(bad).ok()) << bad;
}

TEST(AppOrigin, OwnPagesAndNavigation) {
    EXPECT_EQ(app_url("index.html"), "quillary://app/index.html");
    struct Case {
        const char* uri;
        bool own;
    } origins[] = {
        {"quillary://app/index.html", true},
        {"quillary://app", true},
        {"quillary://app?x", true},
        {"quillary://app#a", true},
        {"quillary://apps/index.html", false},
        {"quillary://app.evil/", false},
        {"quillary://other/", false},
        {"http://app/", false},
        {"QUILLARY://app/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : origins) EXPECT_EQ(is_app_url(c.uri), c.own) << c.uri;
    EXPECT_EQ(app_url_path("quillary://app/assets/x.js?v=1#f"), "/assets/x.js");
    EXPECT_EQ(app_url_path("quillary://app"), "/");

    // Asked for the top level and for frames alike: nothing but the program's own pages, so the
    // top level can never be left for a blank, srcdoc or blob document that a reload would keep.
    struct Nav {
        const char* uri;
        NavigationKind kind;
        bool allowed;
    } navs[] = {
        {"quillary://app/index.html", NavigationKind::Navigation, true},
        {"quillary://app/index.html#note", NavigationKind::Navigation, true},
        {"https://example.com/", NavigationKind::Navigation, false},
        {"file:///home/user/dropped.pdf", NavigationKind::Navigation, false},
        {"data:text/html,<p>x</p>", NavigationKind::Navigation, false},
        {"about:blank", NavigationKind::Navigation, false},
        {"about:srcdoc", NavigationKind::Navigation, false},
        {"blob:quillary://app/1234", NavigationKind::Navigation, false},
        {"blob:https://example.com/1234", NavigationKind::Navigation, false},
        {"javascript:alert(1)", NavigationKind::Navigation, false},
        {"quillary://app.evil/index.html", NavigationKind::Navigation, false},
        {"quillary://app/index.html", NavigationKind::NewWindow, false},
        {"https://example.com/", NavigationKind::NewWindow, false},
    };
    for (const auto& n : navs) EXPECT_EQ(navigation_allowed(n.uri, n.kind), n.allowed) << n.uri;

    // A document that arrived: the program's pages at the top level only, so that no frame,
    // of the program's own page or of anyone's, ever runs the program inside it.
    struct Doc {
        const char* uri;
        DocumentFrame frame;
        bool allowed;
    } docs[] = {
        {"quillary://app/index.html", DocumentFrame::Top, true},
        {"quillary://app/", DocumentFrame::Top, true},
        {"quillary://app/index.html", DocumentFrame::Sub, false},
        {"quillary://app/assets/notes.html", DocumentFrame::Sub, false},
        {"https://example.com/", DocumentFrame::Top, false},
        {"https://example.com/", DocumentFrame::Sub, false},
        {"quillary://other/index.html", DocumentFrame::Top, false},
    };
    for (const auto& d : docs) EXPECT_EQ(document_allowed(d.uri, d.frame), d.allowed) << d.uri;
}

// The restart starts this very test program again with the saved arguments. The new process
// finds the marker variable, writes the arguments it was started with and ends before any test
// runs.
namespace {
const bool kRestartedChild = [] {
    const char* marker = std::getenv("QUILLARY_TEST_RESTART_MARKER");
    if (!marker) return false;
    std::string cmdline = std::move(read_file("/proc/self/cmdline")).value();
    for (char& c : cmdline) {
        if (c == '\0') c = '\n';
    }
    (void)write_file_atomic(marker, cmdline);
    std::_Exit(0);
}();
}  // namespace

TEST(RestartDeathTest, StartsTheSameProgramWithTheSameArgumentsAndEndsWithZero) {
    test::TempDir dir;
    std::string marker = dir.path() + "/restarted";
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--first", "--extra=é x", ""};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // The forked child keeps this test's folder, so the restarted process writes where the test
    // looks.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            ::setenv("QUILLARY_TEST_RESTART_MARKER", marker.c_str(), 1);
            save_process_args(static_cast<int>(argv.size()), argv.data());
            restart_process();
        },
        ::testing::ExitedWithCode(0), "");
    std::string written;
    for (int i = 0; i < 100 && written.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (auto r = read_file(marker); r.ok()) written = *r;
    }
    EXPECT_EQ(written, self + "\n--first\n--extra=é x\n\n");
}

TEST(Restart, TheCommandIsInTheTable) {
    // Through the headless host the restart ends the host with status 0 and no answer.
    test::TempDir home;
    test::HostSession host({{"HOME", home.path()}});
    host.send("restart_app");
    EXPECT_EQ(host.finish(), 0);
    EXPECT_TRUE(host.events().empty());
}
