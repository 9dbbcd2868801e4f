#include "platform/hotkeys.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/accelerator.h"
#include "platform/fake/fake_hotkeys.h"
#include "platform/portal/portal_hotkeys.h"
#include "platform/x11/x11_hotkeys.h"

namespace quillary {

const char* const kNoDisplayText = "no X11 display to register global hotkeys with (DISPLAY is not set)";

namespace {

// Refuses every registration with one reason, after the text itself was checked, so a typo in
// a shortcut is still reported as such. The program runs on without hotkeys.
class UnavailableHotkeys final : public HotkeyService {
public:
    explicit UnavailableHotkeys(std::string reason) : m_reason(std::move(reason)) {}
    Result<std::string> register_shortcut(std::string_view shortcut) override {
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
std::atomic<bool> g_wayland_display{false};

std::mutex g_token_mutex;
std::string g_activation_token;

bool env_is(const char* name, std::string_view value) {
    const char* v = std::getenv(name);
    return v && std::string_view(v) == value;
}

std::shared_ptr<HotkeyService> choose_service() {
    if (env_is("QUILLARY_HOTKEYS", "fake")) return std::make_shared<FakeHotkeys>();
    // On Wayland a program sees no keys meant for other programs, and an X11 grab through
    // XWayland only fires while an XWayland window has the focus: it would look registered and
    // stay silent. The desktop's portal is the one way there.
    if (is_wayland_session()) {
        auto portal = make_portal_hotkeys();
        if (portal.ok()) return std::move(portal).value();
        return std::make_shared<UnavailableHotkeys>(portal.error());
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return std::make_shared<UnavailableHotkeys>(kNoDisplayText);
    return make_x11_hotkeys(display);
}

}  // namespace

bool is_wayland_session() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (wayland && *wayland) || env_is("XDG_SESSION_TYPE", "wayland") || g_wayland_display.load();
}

void note_wayland_display() { g_wayland_display = true; }

std::string take_hotkey_activation_token() {
    std::lock_guard lock(g_token_mutex);
    return std::exchange(g_activation_token, std::string());
}

void set_hotkey_activation_token(std::string token) {
    std::lock_guard lock(g_token_mutex);
    g_activation_token = std::move(token);
}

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
