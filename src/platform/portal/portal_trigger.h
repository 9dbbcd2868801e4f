#pragma once
// Shortcut texts in the desktop portal's own form, and back.
//
// The portal takes a preferred trigger as modifier names in capitals and one XKB key name,
// joined by "+": "CTRL+ALT+l", "SHIFT+LOGO+F5", "CTRL+space". What the desktop answers with is
// a description meant for people; desktops write it in the portal's form or in the form
// programs show in menus ("Ctrl+Alt+L", "Meta+Shift+K"), so the reader takes both.

#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/accelerator.h"

namespace quillary {

// The preferred trigger for the portal: "CTRL+ALT+l" for Ctrl+Alt+L.
std::string portal_trigger(const Accelerator& accelerator);

// The shortcut a desktop's trigger description names. Fails when it names no shortcut this
// program can show, e.g. one held with Num Lock or a key it has no name for.
Result<Accelerator> parse_portal_trigger(std::string_view text);

}  // namespace quillary
