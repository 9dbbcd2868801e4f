// The hotkeys on a real X server: keys typed by xdotool into the display reach quillary-host,
// whose window-less process holds the grabs. Runs where DISPLAY names a server (the hotkeys CI
// step starts Xvfb for it) and skips itself elsewhere.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "host_session.h"
#include "platform/x11/x11_hotkeys.h"

namespace quillary::test {
namespace {

using namespace std::chrono_literals;

bool have_display() {
    const char* display = std::getenv("DISPLAY");
    return display && *display && std::system("command -v xdotool >/dev/null 2>&1") == 0;
}

void type(const std::string& keys) { ASSERT_EQ(std::system(("xdotool " + keys).c_str()), 0) << keys; }

std::map<std::string, std::string> host_env(const TempDir& home) {
    return {{"HOME", home.path()},
            {"APPDATA", "\x01unset"},
            {"QUILLARY_HOTKEYS", "\x01unset"},
            {"WAYLAND_DISPLAY", "\x01unset"},
            {"XDG_SESSION_TYPE", "\x01unset"}};
}

// The events that arrived before the next "temp-note", which the test types as a marker: the
// host emits in the order the keys were pressed.
int toggles_before_marker(HostSession& host) {
    type("key ctrl+alt+t");
    EXPECT_TRUE(host.wait_event("temp-note", 5s)) << "marker";
    int toggles = 0;
    for (const Json& e : host.events()) toggles += e["event"] == "toggle-listen";
    return toggles;
}

TEST(X11Hotkeys, TheHostHearsItsShortcutsFromOutsideAndAfterAChange) {
    if (!have_display()) GTEST_SKIP() << "needs DISPLAY and xdotool";
    TempDir home;
    HostSession host(host_env(home));
    // The grabs are made before the host reads its input, so they are in place by this answer.
    ASSERT_EQ(host.call("get_hotkey")["value"], "CmdOrCtrl+Alt+L");

    type("key ctrl+alt+l");
    EXPECT_TRUE(host.wait_event("toggle-listen", 5s));
    EXPECT_EQ(toggles_before_marker(host), 0);

    // A held key repeats, but it is one press.
    type("keydown ctrl+alt+l");
    std::this_thread::sleep_for(800ms);
    type("keyup ctrl+alt+l");
    EXPECT_TRUE(host.wait_event("toggle-listen", 5s));
    EXPECT_EQ(toggles_before_marker(host), 0);

    // Num Lock and Caps Lock on, one and both, do not hide the shortcut.
    for (const char* lock : {"Num_Lock", "Caps_Lock", "Num_Lock"}) {
        type(std::string("key ") + lock);
        type("key ctrl+alt+l");
        EXPECT_TRUE(host.wait_event("toggle-listen", 5s)) << "after " << lock;
    }
    type("key Caps_Lock");

    // A change from the page: the new shortcut works, the old one is let go.
    EXPECT_TRUE(answer_ok(host.call("set_hotkey", {{"shortcut", "Ctrl+Shift+K"}})));
    type("key ctrl+alt+l");
    EXPECT_EQ(toggles_before_marker(host), 0);
    type("key ctrl+shift+k");
    EXPECT_TRUE(host.wait_event("toggle-listen", 5s));

    // Another program holds the shortcuts now: a second host cannot have them.
    TempDir other_home;
    HostSession other(host_env(other_home));
    Json refused = other.call("set_hotkey", {{"shortcut", "Ctrl+Shift+K"}});
    EXPECT_EQ(answer_error(refused), std::string("couldn't register Ctrl+Shift+K: ") + kHotkeyTakenText);
    EXPECT_EQ(other.finish(), 0);
    EXPECT_NE(other.stderr_text().find(std::string("[hotkey] failed to register CmdOrCtrl+Alt+T: ") + kHotkeyTakenText),
              std::string::npos)
        << other.stderr_text();

    // The first host still has its shortcut after the other one's attempt.
    type("key ctrl+shift+k");
    EXPECT_TRUE(host.wait_event("toggle-listen", 5s));
    EXPECT_EQ(host.finish(), 0);
}

TEST(X11Hotkeys, OneProgramCannotRegisterACombinationTwice) {
    if (!have_display()) GTEST_SKIP() << "needs DISPLAY and xdotool";
    auto service = make_x11_hotkeys(std::getenv("DISPLAY"));
    ASSERT_TRUE(service->register_shortcut("Ctrl+Alt+F7").ok());
    auto again = service->register_shortcut("CmdOrCtrl+Alt+F7");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), kHotkeyRegisteredText);
    EXPECT_EQ(service->register_shortcut("Ctrl+Hyper+F7").error(),
              "unknown modifier `Hyper` in shortcut `Ctrl+Hyper+F7`");
    service->unregister_all();
    EXPECT_TRUE(service->register_shortcut("Ctrl+Alt+F7").ok());
}

TEST(X11Hotkeys, ADisplayThatCannotBeOpenedIsAClearReason) {
    auto service = make_x11_hotkeys(":4711");
    auto refused = service->register_shortcut("Ctrl+Alt+L");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "cannot open the X11 display :4711");
}

}  // namespace
}  // namespace quillary::test
