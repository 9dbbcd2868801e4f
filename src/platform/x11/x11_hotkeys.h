#pragma once
// Global hotkeys on an X11 desktop: key grabs on the root window of the program's own display
// connection, read by a thread of their own, so the headless host gets them as the app does.
//
// Presses reach the listener on the thread that runs GLib's default main context, which is the
// app's event loop; where no loop runs that context (the headless host), they reach it on the
// hotkey thread itself.

#include <memory>
#include <string>

#include "platform/hotkeys.h"

namespace quillary {

// The reason a shortcut is refused when another program grabbed the same combination first.
extern const char* const kHotkeyTakenText;
// The reason a shortcut is refused when this program registered the same combination already.
extern const char* const kHotkeyRegisteredText;

// Connects to `display_name` on the first registration; when that fails, every registration
// fails with a text that names the display.
std::shared_ptr<HotkeyService> make_x11_hotkeys(std::string display_name);

}  // namespace quillary
