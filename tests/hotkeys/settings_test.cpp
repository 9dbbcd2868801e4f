/*
 * Checks how the listen and temp shortcuts are read from the settings file, registered, changed
 * and turned into events when pressed. The tests write raw file text, call one step, then compare
 * what the fake service holds, what the file contains or what the recording app was told.
 * Rewriting the file is enough for the next call to see new settings; there is no reload step. A
 * blank or non-text value falls back to its default, and a refused change leaves both the file and
 * the registrations as they were stored.
 */
#include <gtest/gtest.h>

#include "core/clock.h"
#include "hotkeys_fixture.h"

namespace quillary::test {
namespace {

using Strings = std::vector<std::string>;

// The two values fall back separately: a file with only a hotkey keeps it and gets the default
// temp shortcut. A usable string comes back untrimmed, as " Ctrl+K " shows. Broken JSON, text
// after the closing brace or a byte that is not UTF-8 spoils the whole file, whereas trailing
// white space does not.
TEST_F(HotkeysTest, StoredValuesAndTheirDefaults) {
    struct Case {
        const char* file;  // nullptr: no file
        const char* hotkey;
        const char* temp_hotkey;
    };
    for (const Case& c : {
             Case{nullptr, "CmdOrCtrl+Alt+L", "CmdOrCtrl+Alt+T"},
             Case{"{}", "CmdOrCtrl+Alt+L", "CmdOrCtrl+Alt+T"},
             Case{R"({"hotkey":"Ctrl+Shift+K","temp_hotkey":"Super+F5"})", "Ctrl+Shift+K", "Super+F5"},
             Case{R"({"hotkey":"","temp_hotkey":" \t"})", "CmdOrCtrl+Alt+L", "CmdOrCtrl+Alt+T"},
             // U+3000 is white space too.
             Case{"{\"hotkey\":\"\u3000\"}", "CmdOrCtrl+Alt+L", "CmdOrCtrl+Alt+T"},
             Case{R"({"hotkey":" Ctrl+K ","temp_hotkey":"Alt+1"})", " Ctrl+K ", "Alt+1"},
             Case{R"({"hotkey":5,"temp_hotkey":null})", "CmdOrCtrl+Alt+L", "CmdOrCtrl+Alt+T"},
             Case{R"({"hotkey":["Ctrl+K"]})", "CmdOrCtrl+Alt+L", "CmdOrCtrl+Alt+T"},
             Case{R"(["Ctrl+K"])", "CmdOrCtrl+Alt+L", "CmdOrCtrl+Alt+T"},
             Case{R"({"hotkey":"Ctrl+K")", "CmdOrCtrl+Alt+L", "CmdOrCtrl+Alt+T"},
             Case{R"({"hotkey":"Ctrl+K"} x)", "CmdOrCtrl+Alt+L", "CmdOrCtrl+Alt+T"},
             Case{"{\"hotkey\":\"Ctrl+K\"}\r\n\t ", "Ctrl+K", "CmdOrCtrl+Alt+T"},
             Case{"{\"hotkey\":\"Ctrl+\xff\"}", "CmdOrCtrl+Alt+L", "CmdOrCtrl+Alt+T"},
         }) {
        // Without the removal, a row with a null file would read what an earlier row wrote. The
        // error code keeps a missing file from throwing.
        std::error_code ec;
        std::filesystem::remove(settings_path(), ec);
        if (c.file) write_settings(c.file);
        SCOPED_TRACE(c.file ? c.file : "<no file>");
        EXPECT_EQ(hotkey_setting(kListenHotkeyKey, kDefaultListenHotkey), c.hotkey);
        EXPECT_EQ(hotkey_setting(kTempHotkeyKey, kDefaultTempHotkey), c.temp_hotkey);
    }
}

TEST_F(HotkeysTest, StartRegistersTheStoredOrDefaultShortcuts) {
    register_hotkeys(fake());
    EXPECT_EQ(fake().registered(), (Strings{"CmdOrCtrl+Alt+L", "CmdOrCtrl+Alt+T"}));

    write_settings(R"({"hotkey":"Ctrl+Shift+K"})");
    // A second registration replaces the first set instead of adding to it, so the old
    // CmdOrCtrl+Alt+L is gone from the list. The listen shortcut comes first, then the temp one.
    register_hotkeys(fake());
    EXPECT_EQ(fake().registered(), (Strings{"Ctrl+Shift+K", "CmdOrCtrl+Alt+T"}));
}

TEST_F(HotkeysTest, EqualSettingsRegisterOnceAndLogTheSecond) {
    // Two spellings of one combination: they count as equal although the texts differ. The listen
    // shortcut is registered first and wins, and the temp one is refused.
    write_settings(R"({"hotkey":"Ctrl+Alt+T","temp_hotkey":"CmdOrCtrl+Alt+T"})");
    ::testing::internal::CaptureStderr();
    // The refusal is reported only on stderr, so the capture has to be running before this call.
    register_hotkeys(fake());
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(fake().registered(), (Strings{"Ctrl+Alt+T"}));
    EXPECT_EQ(log, std::string("[hotkey] failed to register CmdOrCtrl+Alt+T: ") + kFakeTakenText + "\n");
}

TEST_F(HotkeysTest, AChangeKeepsOtherMembersInKeyOrder) {
    write_settings(R"({"zeta":[1,{"b":2,"a":1}],"temp_hotkey":"Ctrl+Alt+Y","alpha":true})");
    // The change rewrites the whole object: members it does not know survive, and keys are sorted
    // at every depth, so zeta moves last and its inner b, a becomes a, b.
    ASSERT_TRUE(change_hotkey(fake(), kListenHotkeyKey, "Ctrl+Shift+K").ok());
    EXPECT_EQ(settings_text(),
              R"({"alpha":true,"hotkey":"Ctrl+Shift+K","temp_hotkey":"Ctrl+Alt+Y","zeta":[1,{"a":1,"b":2}]})");
    EXPECT_EQ(fake().registered(), (Strings{"Ctrl+Shift+K", "Ctrl+Alt+Y"}));

    // This change starts from the file the first one wrote, so the new listen shortcut must still
    // be there afterwards.
    ASSERT_TRUE(change_hotkey(fake(), kTempHotkeyKey, "Super+F5").ok());
    EXPECT_EQ(settings_text(),
              R"({"alpha":true,"hotkey":"Ctrl+Shift+K","temp_hotkey":"Super+F5","zeta":[1,{"a":1,"b":2}]})");
    EXPECT_EQ(fake().registered(), (Strings{"Ctrl+Shift+K", "Super+F5"}));
}

// Text that is not a JSON object has no members to carry over. The new file holds just the changed
// key, and the other shortcut is registered from its default, not written out.
TEST_F(HotkeysTest, AFileWithoutSettingsIsReplacedByTheChange) {
    for (const char* file : {"", "not json", R"({"hotkey":)", R"(["Ctrl+K"])", "42", "null", "\"text\""}) {
        SCOPED_TRACE(file);
        write_settings(file);
        ASSERT_TRUE(change_hotkey(fake(), kTempHotkeyKey, "Ctrl+Alt+N").ok());
        EXPECT_EQ(settings_text(), R"({"temp_hotkey":"Ctrl+Alt+N"})");
        EXPECT_EQ(fake().registered(), (Strings{"CmdOrCtrl+Alt+L", "Ctrl+Alt+N"}));
    }
}

// A damaged file may still hold the user's shortcuts (cut short by a full disk, edited by hand):
// the change replaces it only after it is kept aside, as a damaged account store is.
TEST_F(HotkeysTest, ADamagedFileIsKeptAsideBeforeAChangeReplacesIt) {
    int64_t clock = 5000;
    // The lambda reads the local by reference, so raising the variable moves the time the code
    // sees.
    set_clock_for_tests([&clock] { return clock; });
    // The destructor also runs when an ASSERT leaves the test early. It is declared after the
    // clock variable and so destroyed first, which means the installed lambda never outlives what
    // it refers to.
    struct RestoreClock {
        ~RestoreClock() { set_clock_for_tests(nullptr); }
    } restore;
    const auto folder = settings_path().parent_path();
    for (const std::string file : {R"({"temp_hotkey":"Ctrl+Alt+Y","hotkey":)", "not json", R"(["Ctrl+K"])", "\xFF{}"}) {
        SCOPED_TRACE(file);
        // The time is part of the copy's name, so a new value gives each round its own: the first
        // looks for settings.json.bad-5001, the second for settings.json.bad-5002.
        ++clock;
        write_settings(file);
        ASSERT_TRUE(change_hotkey(fake(), kListenHotkeyKey, "Ctrl+Alt+N").ok());
        EXPECT_EQ(settings_text(), R"({"hotkey":"Ctrl+Alt+N"})");
        auto aside = read_file(folder / ("settings.json.bad-" + std::to_string(clock)));
        ASSERT_TRUE(aside.ok()) << "the damaged file was not kept";
        EXPECT_EQ(aside.value(), file);
    }
    // A readable file, or an empty one, holds nothing to keep: no copy.
    ++clock;
    write_settings("");
    // The first change meets the empty file and the second the readable one just written. Both run
    // at clock 5005, so a copy made by either would carry the name checked below.
    ASSERT_TRUE(change_hotkey(fake(), kListenHotkeyKey, "Ctrl+Alt+M").ok());
    ASSERT_TRUE(change_hotkey(fake(), kListenHotkeyKey, "Ctrl+Alt+O").ok());
    EXPECT_FALSE(read_file(folder / ("settings.json.bad-" + std::to_string(clock))).ok());
}

TEST_F(HotkeysTest, ARefusedChangeBringsBackTheStoredShortcuts) {
    const std::string stored = R"({"hotkey":"Ctrl+Alt+K","temp_hotkey":"Ctrl+Alt+Y"})";
    // Held in one spelling and requested below as ctrl+alt+q: the clash is found by combination,
    // whatever the case of the letters.
    fake().hold_elsewhere("Ctrl+Alt+Q");
    struct Case {
        const char* key;
        const char* shortcut;
        std::string error;
    };
    for (const Case& c : {
             Case{kTempHotkeyKey, "Ctrl+Hyper+K",
                  "couldn't register Ctrl+Hyper+K: unknown modifier `Hyper` in shortcut `Ctrl+Hyper+K`"},
             Case{kListenHotkeyKey, "", "couldn't register : empty shortcut"},
             Case{kListenHotkeyKey, "ctrl+alt+q", std::string("couldn't register ctrl+alt+q: ") + kFakeTakenText},
         }) {
        SCOPED_TRACE(c.shortcut);
        write_settings(stored);
        Status changed = change_hotkey(fake(), c.key, c.shortcut);
        ASSERT_FALSE(changed.ok());
        EXPECT_EQ(changed.error(), c.error);
        EXPECT_EQ(settings_text(), stored);
        // Nothing here calls register_hotkeys directly, so this list shows that the refused change
        // itself registered the stored pair again.
        EXPECT_EQ(fake().registered(), (Strings{"Ctrl+Alt+K", "Ctrl+Alt+Y"}));
    }
}

TEST_F(HotkeysTest, AFailedWriteReportsTheSystemTextAndRegistersAgain) {
    // A folder in the file's place cannot be replaced by a file.
    ASSERT_TRUE(create_dirs(settings_path() / "sub").ok());
    // The shortcut itself is acceptable, so the failure comes from the write. The new registration
    // must then be given up too.
    Status changed = change_hotkey(fake(), kListenHotkeyKey, "Ctrl+Shift+K");
    ASSERT_FALSE(changed.ok());
    // Only this fragment is compared, because the rest of the text depends on the system.
    EXPECT_NE(changed.error().find("os error"), std::string::npos) << changed.error();
    // The folder cannot be read as settings either, so the shortcuts brought back are the
    // defaults.
    EXPECT_EQ(fake().registered(), (Strings{"CmdOrCtrl+Alt+L", "CmdOrCtrl+Alt+T"}));
}

// A press that matches the temp setting gives the temp note, and any other press gives the toggle.
// So the temp note wins when both settings are equal, and a temp setting that cannot be parsed,
// like Ctrl+Hyper+N, matches nothing and leaves the toggle. Releases do nothing.
TEST_F(HotkeysTest, ThePressedShortcutPicksTheEvent) {
    struct Case {
        const char* file;  // nullptr: no file
        const char* pressed;
        ShortcutState state;
        Strings actions;
    };
    // The order counts: the window is shown before the page gets the event.
    const Strings temp_note{"show_main_window", "emit temp-note null"};
    const Strings toggle{"emit toggle-listen null"};
    for (const Case& c : {
             Case{nullptr, "CmdOrCtrl+Alt+L", ShortcutState::Pressed, toggle},
             Case{nullptr, "CmdOrCtrl+Alt+T", ShortcutState::Pressed, temp_note},
             Case{nullptr, "Ctrl+Alt+T", ShortcutState::Pressed, temp_note},
             Case{nullptr, "CmdOrCtrl+Alt+T", ShortcutState::Released, {}},
             Case{nullptr, "CmdOrCtrl+Alt+L", ShortcutState::Released, {}},
             Case{R"({"hotkey":"Ctrl+Alt+T","temp_hotkey":"Ctrl+Alt+T"})", "Ctrl+Alt+T", ShortcutState::Pressed,
                  temp_note},
             Case{R"({"temp_hotkey":"Super+N"})", "CmdOrCtrl+Alt+T", ShortcutState::Pressed, toggle},
             Case{R"({"temp_hotkey":"Super+N"})", "super+n", ShortcutState::Pressed, temp_note},
             Case{R"({"temp_hotkey":"Ctrl+Hyper+N"})", "Ctrl+Alt+T", ShortcutState::Pressed, toggle},
         }) {
        SCOPED_TRACE(std::string(c.file ? c.file : "<no file>") + " " + c.pressed);
        std::error_code ec;
        std::filesystem::remove(settings_path(), ec);
        if (c.file) write_settings(c.file);
        // A new app for each row keeps the actions of earlier rows out of the comparison.
        RecordingApp app;
        on_shortcut(app, ShortcutEvent{c.pressed, c.state});
        EXPECT_EQ(app.actions, c.actions);
    }
}

TEST_F(HotkeysTest, APressThroughTheServiceReachesTheHandler) {
    RecordingApp app;
    // The listener turns the service's flag into a ShortcutState, joining registration and handler
    // as one path.
    fake().set_listener([&](const std::string& shortcut, bool pressed) {
        on_shortcut(app, ShortcutEvent{shortcut, pressed ? ShortcutState::Pressed : ShortcutState::Released});
    });
    register_hotkeys(fake());
    EXPECT_TRUE(fake().press("Ctrl+Alt+L"));
    // The release is delivered, hence true, but adds no action to the list below.
    EXPECT_TRUE(fake().press("Ctrl+Alt+L", false));
    EXPECT_TRUE(fake().press("Ctrl+Alt+T"));
    // Nobody registered this combination, so the press is not delivered and press returns false.
    EXPECT_FALSE(fake().press("Ctrl+Alt+X"));
    EXPECT_EQ(app.actions, (Strings{"emit toggle-listen null", "show_main_window", "emit temp-note null"}));
}

}  // namespace
}  // namespace quillary::test
