#include "platform/hotkeys.h"

#include <cstdlib>
#include <mutex>

#include "platform/accelerator.h"
#include "platform/fake/fake_hotkeys.h"
#include "platform/x11/x11_hotkeys.h"

namespace quillary {

const char* const kNoDisplayText = "no X11 display to register global hotkeys with (DISPLAY is not set)";

namespace {

// Refuses every registration with one reason, after the text itself was checked, so a typo in
// a shortcut is still reported as such. The program runs on without hotkeys.
class UnavailableHotkeys final : public HotkeyService {
public:
    explicit UnavailableHotkeys(std::string reason) : m_reason(std::move(reason)) {}
    Status register_shortcut(std::string_view shortcut) override {
        auto parsed = parse_accelerator(shortcut);
        if (!parsed.ok()) return fail(parsed.error());
        return fail(m_reason);
    }
    void unregister_all() override {}
    void set_listener(HotkeyListener) override {}

private:
    std::string m_reason;
};

std::mutex g_service_mutex;
std::shared_ptr<HotkeyService> g_service;

std::shared_ptr<HotkeyService> choose_service() {
    const char* chosen = std::getenv("QUILLARY_HOTKEYS");
    if (chosen && std::string_view(chosen) == "fake") return std::make_shared<FakeHotkeys>();
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return std::make_shared<UnavailableHotkeys>(kNoDisplayText);
    return make_x11_hotkeys(display);
}

}  // namespace

std::shared_ptr<HotkeyService> hotkey_service() {
    std::lock_guard lock(g_service_mutex);
    if (!g_service) g_service = choose_service();
    return g_service;
}

void set_hotkey_service_for_tests(std::shared_ptr<HotkeyService> service) {
    std::lock_guard lock(g_service_mutex);
    g_service = std::move(service);
}

}  // namespace quillary
