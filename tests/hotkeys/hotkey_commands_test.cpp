/*
 * Drives the hotkey commands through a host session with a temporary home folder, and compares the
 * answers with what reaches settings.json. The tests cover the defaults, a change that is refused,
 * and a change that the fake backend accepts. Each one ends the host with finish() before it looks
 * at the file, so the file is in its final state.
 */
#include <gtest/gtest.h>

#include "core/fs.h"
#include "host_session.h"
#include "platform/hotkeys.h"

namespace quillary::test {
namespace {

// `\x01unset` marks a variable the host is to run without. With APPDATA marked so, the settings
// land in `lf-quillary` under HOME.
std::map<std::string, std::string> host_env(const TempDir& home, const char* display, const char* backend) {
    return {{"HOME", home.path()}, {"APPDATA", "\x01unset"}, {"DISPLAY", display}, {"QUILLARY_HOTKEYS", backend}};
}

TEST(HotkeyCommands, DefaultsWithoutSettings) {
    TempDir home;
    HostSession host(host_env(home, "\x01unset", "\x01unset"));
    EXPECT_EQ(host.call("get_hotkey")["value"], "CmdOrCtrl+Alt+L");
    EXPECT_EQ(host.call("get_temp_hotkey")["value"], "CmdOrCtrl+Alt+T");
    Json missing = host.call("set_hotkey");
    EXPECT_EQ(answer_error(missing),
              "invalid args `shortcut` for command `set_hotkey`: command set_hotkey missing required key shortcut");
    EXPECT_EQ(host.finish(), 0);
}

TEST(HotkeyCommands, WithoutADisplayAChangeIsRefusedAndNothingStored) {
    TempDir home;
    HostSession host(host_env(home, "\x01unset", "\x01unset"));
    // This text parses, so the refusal comes from the missing display.
    Json refused = host.call("set_hotkey", {{"shortcut", "Ctrl+Shift+K"}});
    EXPECT_EQ(answer_error(refused), std::string("couldn't register Ctrl+Shift+K: ") + kNoDisplayText);
    // Here the text itself is wrong, and that is reported ahead of the missing display.
    Json unparsable = host.call("set_temp_hotkey", {{"shortcut", "Ctrl+Hyper+K"}});
    EXPECT_EQ(answer_error(unparsable),
              "couldn't register Ctrl+Hyper+K: unknown modifier `Hyper` in shortcut `Ctrl+Hyper+K`");
    EXPECT_EQ(host.call("get_hotkey")["value"], "CmdOrCtrl+Alt+L");
    EXPECT_EQ(host.finish(), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(home.path()) / "lf-quillary" / "settings.json"));
}

TEST(HotkeyCommands, AChangeIsStoredAndReadBack) {
    TempDir home;
    HostSession host(host_env(home, "\x01unset", "fake"));
    EXPECT_TRUE(answer_ok(host.call("set_hotkey", {{"shortcut", "Ctrl+Shift+K"}})));
    EXPECT_TRUE(answer_ok(host.call("set_temp_hotkey", {{"shortcut", "Super+F5"}})));
    EXPECT_EQ(host.call("get_hotkey")["value"], "Ctrl+Shift+K");
    EXPECT_EQ(host.call("get_temp_hotkey")["value"], "Super+F5");
    EXPECT_EQ(host.finish(), 0);
    auto text = read_file(std::filesystem::path(home.path()) / "lf-quillary" / "settings.json");
    ASSERT_TRUE(text.ok());
    // The shortcuts are stored as they were sent.
    EXPECT_EQ(text.value(), R"({"hotkey":"Ctrl+Shift+K","temp_hotkey":"Super+F5"})");
}

}  // namespace
}  // namespace quillary::test
