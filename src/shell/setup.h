#pragma once
// The set-up hook, called once when window "main" exists, and the handler of the global
// shortcuts.

#include "framework/app.h"
#include "framework/global_shortcut_plugin.h"

namespace quillary {

void setup(App& app);

void on_shortcut(AppHandle& app, const ShortcutEvent& event);

}  // namespace quillary
