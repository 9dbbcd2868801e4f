#include "shell/setup.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "core/data_root.h"
#include "notebook/data_folder.h"
#include "notebook/expiry.h"
#include "notebook/note_walk.h"
#include "platform/hotkeys.h"
#include "speech/speech_resources.h"
#include "speech/speech_setup.h"

namespace quillary {

const char* const kSpawnFailedText = "failed to spawn thread";

namespace {

constexpr const char* kWhisperFolder = "whisper";

// The program cannot do its work without the thread, and set-up has no one to report to.
[[noreturn]] void spawn_failed(const std::system_error& e) {
    std::fprintf(stderr, "%s: %s\n", kSpawnFailedText, e.code().message().c_str());
    std::fflush(nullptr);
    std::_Exit(101);
}

}  // namespace

BackgroundStarts default_background_starts() {
    return {
        [](AppHandle& app) { start_expiry_sweep(app); },
        [](AppHandle& app, std::filesystem::path folder) {
            std::thread([&app, folder = std::move(folder)] { whisper_download_thread(app, folder); }).detach();
        },
    };
}

void start_background_work(AppHandle& app, ShortcutHandler handler, const BackgroundStarts& starts) {
    HotkeyService& hotkeys = *hotkey_service();
    hotkeys.set_listener([&app, handler = std::move(handler)](const std::string& shortcut, bool pressed) {
        handler(app, ShortcutEvent{shortcut, pressed ? ShortcutState::Pressed : ShortcutState::Released});
    });
    hotkeys.set_change_listener(
        [&app](const std::string& was, const std::string& now) { follow_hotkey_change(app, was, now); });
    register_hotkeys(hotkeys);

    try {
        starts.expiry_sweep(app);
    } catch (const std::system_error& e) {
        spawn_failed(e);
    }

    // A copy shipped beside the executable wins; it needs no event, the page finds it ready.
    std::filesystem::path beside = app.resource_dir();
    std::filesystem::path downloaded = data_root() / kWhisperFolder;
    std::vector<std::filesystem::path> searched;
    if (!beside.empty()) searched.push_back(beside / kWhisperFolder);
    searched.push_back(downloaded);
    set_speech_folders(std::move(searched));
    if (!beside.empty() && find_whisper_resources(beside / kWhisperFolder)) return;

    if (find_whisper_resources(downloaded)) {
        try {
            app.emit("whisper-ready", Json(nullptr));
        } catch (...) {
            // An event that cannot be sent leaves the resources found all the same.
        }
        return;
    }
    try {
        starts.download(app, downloaded);
    } catch (const std::system_error& e) {
        spawn_failed(e);
    }
}

void setup(App& app) {
    auto* shortcuts = app.plugin<GlobalShortcutPlugin>();
    start_background_work(app.handle(), [shortcuts](AppHandle&, const ShortcutEvent& event) {
        if (shortcuts) shortcuts->dispatch(event);
    });
}

Command warm_search_after(Command listing, std::chrono::milliseconds idle) {
    listing.body = [body = std::move(listing.body), idle](const Args& args, AppHandle& app) -> Result<Json> {
        Result<Json> answer = body(args, app);
        static std::atomic<bool> started{false};
        if (answer.ok() && !started.exchange(true)) {
            try {
                std::thread([idle] {
                    std::this_thread::sleep_for(idle);
                    warm_search_snapshot();
                }).detach();
            } catch (const std::system_error&) {
                // Without the thread, the first search is made from the files, as in the host.
            }
        }
        return answer;
    };
    return listing;
}

SpoolFolder notebook_spool_folder() {
    return [] {
        // A recording made signed out that was still running at the sign-in moves over now.
        import_local_recordings();
        return std::optional<std::filesystem::path>(account_dir() / "recordings");
    };
}

}  // namespace quillary
