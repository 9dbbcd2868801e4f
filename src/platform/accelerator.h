#pragma once
// Shortcut texts such as "CmdOrCtrl+Alt+L": modifier names and one key name joined by "+".
//
// Modifiers (any order, any case): Ctrl, Control, CmdOrCtrl, CommandOrControl (all the Control
// key here), Alt, Option, Shift, Super, Meta. Keys: one character (letters compared
// upper-cased, so "l" and "L" are one key; "+" itself is written "Ctrl++"), F1 to F24, or a
// named key as the page's key events name them ("Space", "Enter", "ArrowUp", …; see the .cpp).
// Two texts that parse to the same modifiers and key are the same shortcut: "Ctrl+Alt+T" and
// "CmdOrCtrl+Alt+T" compare equal.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillary {

enum HotkeyModifier : uint8_t {
    kModControl = 1,
    kModAlt = 2,
    kModShift = 4,
    kModSuper = 8,
};

struct Accelerator {
    uint8_t modifiers = 0;  // HotkeyModifier bits
    std::string key;        // canonical name: "L", "F5", "Space", "ArrowUp", "+"

    bool operator==(const Accelerator&) const = default;
};

// The failure names what is wrong, e.g. "unknown modifier `Hyper` in `Hyper+K`".
Result<Accelerator> parse_accelerator(std::string_view text);

// "Ctrl+Alt+L": the modifiers in the order Ctrl, Alt, Shift, Super, then the key.
std::string accelerator_text(const Accelerator& accelerator);

}  // namespace quillary
