#pragma once
// The desktop's global-hotkey service: shortcuts that fire while another program has the
// focus. The program registers shortcut texts (platform/accelerator.h) and hears every press
// and release of them through one listener.
//
// Backends: portal/ (the desktop portal's GlobalShortcuts on the session bus, for Wayland
// sessions, where a program cannot grab keys itself), x11/ (key grabs on the display that
// DISPLAY names), fake/ (for tests; QUILLARY_HOTKEYS=fake selects it for the headless host),
// and where neither can be had a stand-in whose every registration fails with a clear reason,
// so the program runs on without hotkeys. The process takes its service from hotkey_service().

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillary {

// `shortcut` is the text as registered; `pressed` is false for a release.
using HotkeyListener = std::function<void(const std::string& shortcut, bool pressed)>;
// A shortcut the user bound to other keys later, in the desktop's own settings: `was` is its
// text until now (as registered, or as last changed), `now` the text of the new keys, which
// presses report from then on.
using HotkeyChangeListener = std::function<void(const std::string& was, const std::string& now)>;

class HotkeyService {
public:
    virtual ~HotkeyService() = default;
    // Registers one shortcut text and answers the shortcut as the desktop bound it: the text
    // itself, or, where the desktop let the user confirm or change the keys, the keys chosen
    // there ("Ctrl+Alt+M"), which is then also what presses report. The failure is the
    // service's own reason: the text does not parse, the combination is taken (also by this
    // program), the desktop refused it, or there is no desktop to ask.
    virtual Result<std::string> register_shortcut(std::string_view shortcut) = 0;
    // Releases every shortcut this program registered.
    virtual void unregister_all() = 0;
    // Where presses and releases go. The listener runs on the thread the backend names.
    virtual void set_listener(HotkeyListener listener) = 0;
    // Where the desktop's later changes of the keys go, on the same thread as the presses.
    // Only a desktop that lets the user rebind a program's shortcuts sends any.
    virtual void set_change_listener(HotkeyChangeListener) {}
};

// The reason every registration fails with when no X11 display is named.
extern const char* const kNoDisplayText;

// A Wayland session: WAYLAND_DISPLAY or XDG_SESSION_TYPE say so, or the window system said that
// its display is a Wayland one (note_wayland_display) before the service was chosen.
bool is_wayland_session();
void note_wayland_display();

// The desktop's permission to raise the window that came with the latest press (a Wayland
// activation token), taken once; empty when the press brought none.
std::string take_hotkey_activation_token();
void set_hotkey_activation_token(std::string token);

// The process's service, chosen on first use.
std::shared_ptr<HotkeyService> hotkey_service();

// Replaces the process's service (unit tests); nullptr goes back to the choice above.
void set_hotkey_service_for_tests(std::shared_ptr<HotkeyService> service);

}  // namespace quillary
