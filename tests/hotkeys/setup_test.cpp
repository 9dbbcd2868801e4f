// The set-up hook's background work: the hotkeys first, then the expiry sweep, then the speech
// resources beside the executable, in the data folder, or else their download.

#include <gtest/gtest.h>

#include "hotkeys_fixture.h"
#include "shell/setup.h"
#include "speech/speech_resources.h"

namespace quillary::test {
namespace {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// Unrunnable: both files, the program without its execute bits (as an older unpacking left it).
enum class Held { Nothing, Program, Model, Both, Unrunnable };

// Creates the folder even for Nothing, so that case means an empty folder, not a missing one. It
// only adds files; a caller that reuses a folder has to clear it first. A failed ASSERT here
// leaves this helper, not the test that called it.
void fill(const fs::path& folder, Held held) {
    ASSERT_TRUE(create_dirs(folder).ok());
    if (held == Held::Program || held == Held::Both || held == Held::Unrunnable) {
        // 0644 leaves the program present but without execute bits, so Unrunnable differs from
        // Both in the mode alone.
        unsigned mode = held == Held::Unrunnable ? 0644 : 0755;
        ASSERT_TRUE(write_file_atomic(folder / kWhisperProgramName, "#!/bin/sh\n", mode).ok());
    }
    if (held == Held::Model || held == Held::Both || held == Held::Unrunnable) {
        ASSERT_TRUE(write_file_atomic(folder / kWhisperModelName, "model").ok());
    }
}

// Records the starts in order, with what was registered when the sweep started.
struct Recorder {
    // Borrowed from the fixture, not owned.
    FakeHotkeys* hotkeys;
    Strings steps;

    // The callbacks hold a pointer to this recorder, so it has to stay alive and in place for as
    // long as they may be called.
    BackgroundStarts starts() {
        return {[this](AppHandle&) {
                    // The count in the text proves the order: "expiry after 2 hotkeys" can only
                    // appear if both were registered before the sweep began.
                    steps.push_back("expiry after " + std::to_string(hotkeys->registered().size()) + " hotkeys");
                },
                [this](AppHandle&, fs::path folder) { steps.push_back("download " + folder.string()); }};
    }
};

// A folder counts only when it holds both the model and a program that can be run; halves in two
// folders are not combined. A full set beside the executable is used silently, one in the data
// folder is announced with whisper-ready, and otherwise the download starts, into the data folder.
TEST_F(HotkeysTest, SetupStartsTheWorkInOrderAndLooksForTheResourcesBesideThenInTheDataFolder) {
    struct Case {
        const char* name;
        Held beside;  // in <executable's folder>/whisper
        Held data;    // in <data root>/whisper
        bool beside_known;
        Strings steps;    // after the sweep: the download, if any
        Strings actions;  // what the page hears during set-up
    };
    const std::string download = "download " + (data_root() / "whisper").string();
    const std::string sweep = "expiry after 2 hotkeys";
    for (const Case& c : {
             Case{"both copies: the executable's wins", Held::Both, Held::Both, true, {sweep}, {}},
             Case{"only the data folder's", Held::Nothing, Held::Both, true, {sweep}, {"emit whisper-ready null"}},
             Case{"the executable's folder unknown",
                  Held::Both,
                  Held::Both,
                  false,
                  {sweep},
                  {"emit whisper-ready null"}},
             Case{"neither", Held::Nothing, Held::Nothing, true, {sweep, download}, {}},
             Case{"half in each", Held::Program, Held::Model, true, {sweep, download}, {}},
             Case{"the program only, in both", Held::Program, Held::Program, true, {sweep, download}, {}},
             Case{"the model only, beside", Held::Model, Held::Nothing, true, {sweep, download}, {}},
             Case{"a program that cannot be run, in the data folder",
                  Held::Nothing,
                  Held::Unrunnable,
                  true,
                  {sweep, download},
                  {}},
             Case{"a program that cannot be run, beside",
                  Held::Unrunnable,
                  Held::Both,
                  true,
                  {sweep},
                  {"emit whisper-ready null"}},
         }) {
        SCOPED_TRACE(c.name);
        TempDir exe;
        fill(fs::path(exe.path()) / "whisper", c.beside);
        std::error_code ec;
        // The data root is shared by the rows, unlike the executable's folder, which is new each
        // time. Without this, the "neither" row would find the files of the row before it.
        fs::remove_all(data_root() / "whisper", ec);
        fill(data_root() / "whisper", c.data);

        RecordingApp app;
        // Left unset, the app cannot name the executable's folder, so the full copy there goes
        // unseen and the one in the data folder is used.
        if (c.beside_known) app.resources = exe.path();
        Recorder recorder{&fake(), {}};
        start_background_work(app, on_shortcut, recorder.starts());
        EXPECT_EQ(recorder.steps, c.steps);
        EXPECT_EQ(app.actions, c.actions);
        // Holds for every row: where the resources are found has no effect on the hotkeys.
        EXPECT_EQ(fake().registered(), (Strings{"CmdOrCtrl+Alt+L", "CmdOrCtrl+Alt+T"}));
    }
}

TEST_F(HotkeysTest, SetupGoesOnWhenNoHotkeyCanBeHad) {
    // Both default combinations are taken, so each registration is refused. Set-up must still run
    // the sweep, now with 0 hotkeys, and go on to the download, since no resources were put in
    // place.
    fake().hold_elsewhere("Ctrl+Alt+L");
    fake().hold_elsewhere("Ctrl+Alt+T");
    RecordingApp app;
    Recorder recorder{&fake(), {}};
    start_background_work(app, on_shortcut, recorder.starts());
    EXPECT_EQ(recorder.steps, (Strings{"expiry after 0 hotkeys", "download " + (data_root() / "whisper").string()}));
    EXPECT_TRUE(fake().registered().empty());
}

TEST_F(HotkeysTest, SetupSendsThePressesOfTheServiceToTheHandler) {
    RecordingApp app;
    Recorder recorder{&fake(), {}};
    std::vector<std::string> heard;
    // Passes its own handler in place of on_shortcut, to see the raw events rather than the
    // actions they lead to.
    start_background_work(
        app,
        [&heard](AppHandle&, const ShortcutEvent& e) {
            heard.push_back(e.accelerator + (e.state == ShortcutState::Pressed ? " down" : " up"));
        },
        recorder.starts());
    // Pressed as Ctrl+Alt+T but heard as CmdOrCtrl+Alt+T: the handler gets the spelling that was
    // registered. The release arrives as well, so ignoring it is up to the handler.
    EXPECT_TRUE(fake().press("Ctrl+Alt+T"));
    EXPECT_TRUE(fake().press("Ctrl+Alt+T", false));
    EXPECT_EQ(heard, (Strings{"CmdOrCtrl+Alt+T down", "CmdOrCtrl+Alt+T up"}));
}

}  // namespace
}  // namespace quillary::test
