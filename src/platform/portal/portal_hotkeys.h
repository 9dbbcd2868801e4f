#pragma once
// Global hotkeys through the desktop portal (org.freedesktop.portal.GlobalShortcuts on the
// session bus), the way a Wayland desktop offers them: the program opens a shortcuts session,
// binds its shortcuts with a preferred trigger each, the desktop may ask the user to confirm or
// change the keys, and presses arrive as Activated and Deactivated signals.
//
// Every portal call is a request: the call answers at once with a request object, and the
// outcome comes later as that object's Response signal, after the desktop's dialog if it shows
// one. A registration waits for it; while it waits the program's main loop keeps running, so
// the window stays drawn and the page keeps its answers while the user decides.
//
// Presses reach the listener on the thread that runs GLib's default main context (the app's
// event loop); where no loop runs that context (the headless host), on the portal's thread.

#include <memory>
#include <string>

#include "core/result.h"
#include "platform/hotkeys.h"

namespace quillary {

// The reason when the session bus has no portal, or the portal has no GlobalShortcuts.
extern const char* const kNoGlobalShortcutsText;  // "the desktop offers no global shortcuts"
// The reasons of a Response that is not a success.
extern const char* const kShortcutTurnedDownText;  // the user dismissed the desktop's dialog
extern const char* const kShortcutRefusedText;     // the desktop refused for its own reasons
// A registration while the desktop is still asking about another one.
extern const char* const kPortalBusyText;

// Connects to the session bus and checks that the portal offers GlobalShortcuts; the failure
// is kNoGlobalShortcutsText. The shortcuts session itself is opened on the first registration.
Result<std::shared_ptr<HotkeyService>> make_portal_hotkeys();

}  // namespace quillary
