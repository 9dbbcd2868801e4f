#pragma once
// The global-shortcut service: the hotkeys registered with the desktop, and the one handler
// that hears every press and release of them. The page has no command of it (the program's
// own hotkey commands change the shortcuts).

#include <functional>
#include <memory>
#include <string>

#include "framework/plugin.h"

namespace quillary {

enum class ShortcutState { Pressed, Released };

struct ShortcutEvent {
    std::string accelerator;  // as registered, e.g. "CmdOrCtrl+Alt+L"
    ShortcutState state;
};

using ShortcutHandler = std::function<void(AppHandle&, const ShortcutEvent&)>;

class GlobalShortcutPlugin final : public Plugin {
public:
    explicit GlobalShortcutPlugin(ShortcutHandler handler) : m_handler(std::move(handler)) {}
    std::string_view name() const override { return "global-shortcut"; }
    void initialise(const PluginContext& context) override { m_app = &context.app; }

    // The hotkey service reports a press or release of a registered shortcut here.
    void dispatch(const ShortcutEvent& event) const {
        if (m_handler && m_app) m_handler(*m_app, event);
    }

private:
    ShortcutHandler m_handler;
    AppHandle* m_app = nullptr;
};

inline std::unique_ptr<Plugin> make_global_shortcut_plugin(ShortcutHandler handler) {
    return std::make_unique<GlobalShortcutPlugin>(std::move(handler));
}

}  // namespace quillary
