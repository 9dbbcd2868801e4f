#pragma once
// A global-hotkey service for tests: it keeps what is registered, refuses the combinations a
// test says another program holds (and a second registration of one combination, as a desktop
// does), records every call, and delivers presses and releases on demand.

#include <mutex>
#include <string>
#include <vector>

#include "platform/accelerator.h"
#include "platform/hotkeys.h"

namespace quillary {

extern const char* const kFakeTakenText;

class FakeHotkeys final : public HotkeyService {
public:
    Result<std::string> register_shortcut(std::string_view shortcut) override;
    void unregister_all() override;
    void set_listener(HotkeyListener listener) override;

    // Registrations of shortcuts equal to this one fail with kFakeTakenText.
    void hold_elsewhere(std::string_view shortcut);
    // A registration of a shortcut equal to `asked` is bound as `chosen` instead, as when the
    // user picks other keys in the desktop's dialog.
    void choose_instead(std::string_view asked, std::string chosen);
    // The registered shortcut texts, in registration order.
    std::vector<std::string> registered() const;
    // "register <text>" (or "register <text> as <chosen>"), "refused <text>: <reason>" and
    // "unregister_all", in call order.
    std::vector<std::string> calls() const;
    void clear_calls();
    // Calls the listener as the desktop would when a registered shortcut equal to `shortcut`
    // is pressed or released; returns false (and calls nothing) when none is registered.
    bool press(std::string_view shortcut, bool pressed = true);

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, Accelerator>> m_registered;
    std::vector<Accelerator> m_taken;
    std::vector<std::pair<Accelerator, std::string>> m_chosen;
    std::vector<std::string> m_calls;
    HotkeyListener m_listener;
};

}  // namespace quillary
