#pragma once
// The set-up hook, called once when window "main" exists, and the background work it starts:
// the two global hotkeys, the expiry sweep, and the speech resources (found, or downloaded).
// The headless host starts the same work at start-up. The handler of the global shortcuts,
// installed beside the hook, is on_shortcut (shell/hotkeys.h).

#include <chrono>
#include <filesystem>
#include <functional>

#include "capture/capture_state.h"
#include "framework/app.h"
#include "framework/global_shortcut_plugin.h"
#include "shell/hotkeys.h"

namespace quillary {

// What set-up prints, with the system's error, before it ends the process when a thread cannot
// be started.
extern const char* const kSpawnFailedText;  // "failed to spawn thread"

// How the two background threads are started. Each start detaches its thread; nobody waits for
// either. Tests record the starts instead.
struct BackgroundStarts {
    std::function<void(AppHandle&)> expiry_sweep;
    std::function<void(AppHandle&, std::filesystem::path folder)> download;
};
BackgroundStarts default_background_starts();

// In this order: presses of the hotkey service go to `handler`; the shortcuts of settings.json
// are registered; the expiry sweep starts; the speech resources are looked for beside the
// executable, then in the data folder (which emits "whisper-ready"); when neither holds them the
// download into the data folder starts. Never fails: a refused hotkey is only logged.
void start_background_work(AppHandle& app, ShortcutHandler handler,
                           const BackgroundStarts& starts = default_background_starts());

void setup(App& app);

// How long after the first listing's answer the search snapshot is made: the page has shown the
// list by then, and the walk reads only on cores that nothing else wants.
inline constexpr std::chrono::milliseconds kSearchWarmUpDelay{1000};
// `listing` (the list_notes command) as the app has it: the same answers, and after its first
// answer that is not an error, once per process, `idle` later, the search snapshot is made in
// the background (warm_search_snapshot, notebook/note_walk.h).
Command warm_search_after(Command listing, std::chrono::milliseconds idle = kSearchWarmUpDelay);

// Where recordings are spooled while they run: "recordings" in the current notebook's folder.
SpoolFolder notebook_spool_folder();

}  // namespace quillary
