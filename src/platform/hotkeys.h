#pragma once
// The desktop's global-hotkey service: shortcuts that fire while another program has the
// focus. The program registers shortcut texts (platform/accelerator.h) and hears every press
// and release of them through one listener.
//
// Backends: x11/ (key grabs on the display that DISPLAY names), fake/ (for tests;
// QUILLARY_HOTKEYS=fake selects it for the headless host), and without a display a stand-in
// whose every registration fails with a clear reason, so the program runs on without hotkeys.
// The process takes its service from hotkey_service().

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillary {

// `shortcut` is the text as registered; `pressed` is false for a release.
using HotkeyListener = std::function<void(const std::string& shortcut, bool pressed)>;

class HotkeyService {
public:
    virtual ~HotkeyService() = default;
    // Registers one shortcut text. The failure is the service's own reason: the text does not
    // parse, the combination is taken (also by this program), or there is no desktop to ask.
    virtual Status register_shortcut(std::string_view shortcut) = 0;
    // Releases every shortcut this program registered.
    virtual void unregister_all() = 0;
    // Where presses and releases go. The listener runs on the thread the backend names.
    virtual void set_listener(HotkeyListener listener) = 0;
};

// The reason every registration fails with when no X11 display is named.
extern const char* const kNoDisplayText;

// The process's service, chosen on first use.
std::shared_ptr<HotkeyService> hotkey_service();

// Replaces the process's service (unit tests); nullptr goes back to the choice above.
void set_hotkey_service_for_tests(std::shared_ptr<HotkeyService> service);

}  // namespace quillary
