#pragma once
// Where the hotkey backends hand their presses, releases and changes: the thread of GLib's
// default main context, the app's event loop.

#include <functional>
#include <string>

#include "platform/hotkeys.h"

namespace quillary {

// Runs `fn` on the thread that runs GLib's default main context, or right here when no loop runs
// it (the headless host). Jobs queued for the loop run in the order they were queued. A failure
// of `fn` stays with it: the next job runs all the same.
void run_on_main(std::function<void()> fn);

// One press (`pressed`) or release of `shortcut` to `listener`, as run_on_main runs it.
void deliver_hotkey(HotkeyListener listener, std::string shortcut, bool pressed);

}  // namespace quillary
