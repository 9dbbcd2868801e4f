#pragma once
// The set-up hook, called once when window "main" exists. The handler of the global shortcuts,
// installed beside it, is on_shortcut (shell/hotkeys.h).

#include "framework/app.h"
#include "shell/hotkeys.h"

namespace quillary {

void setup(App& app);

}  // namespace quillary
