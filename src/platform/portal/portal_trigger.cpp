/*
 * Converts between the program's Accelerator and the desktop portal's trigger text. Both
 * directions share one key table: writing matches the program's name and takes the first row
 * found, reading matches the XKB name, so a key may have several names on input but one on output.
 * Keys outside the table go by their character or by a "U" and hexadecimal digits. What reading
 * still cannot place goes to parse_accelerator, and its failures come back as a Result with a text
 * to show.
 */
#include "platform/portal/portal_trigger.h"

#include <array>
#include <cstdio>
#include <vector>

#include "core/text.h"

namespace quillary {
namespace {

struct KeyName {
    std::string_view ours;  // canonical name (platform/accelerator.h)
    std::string_view xkb;   // the XKB key name
};

// Named keys, then the printable ASCII characters that XKB names by word. The first XKB name of
// a key is the one written; the others are read.
constexpr std::array kKeyNames = {
    KeyName{"Space", "space"},
    KeyName{"Enter", "Return"},
    KeyName{"Enter", "KP_Enter"},
    KeyName{"Tab", "Tab"},
    KeyName{"Escape", "Escape"},
    KeyName{"Backspace", "BackSpace"},
    KeyName{"Delete", "Delete"},
    KeyName{"Insert", "Insert"},
    KeyName{"Home", "Home"},
    KeyName{"End", "End"},
    KeyName{"PageUp", "Page_Up"},
    KeyName{"PageUp", "Prior"},
    KeyName{"PageDown", "Page_Down"},
    KeyName{"PageDown", "Next"},
    KeyName{"ArrowUp", "Up"},
    KeyName{"ArrowDown", "Down"},
    KeyName{"ArrowLeft", "Left"},
    KeyName{"ArrowRight", "Right"},
    KeyName{"PrintScreen", "Print"},
    KeyName{"Pause", "Pause"},
    KeyName{"ScrollLock", "Scroll_Lock"},
    KeyName{"!", "exclam"},
    KeyName{"\"", "quotedbl"},
    KeyName{"#", "numbersign"},
    KeyName{"$", "dollar"},
    KeyName{"%", "percent"},
    KeyName{"&", "ampersand"},
    KeyName{"'", "apostrophe"},
    KeyName{"(", "parenleft"},
    KeyName{")", "parenright"},
    KeyName{"*", "asterisk"},
    KeyName{"+", "plus"},
    KeyName{",", "comma"},
    KeyName{"-", "minus"},
    KeyName{".", "period"},
    KeyName{"/", "slash"},
    KeyName{":", "colon"},
    KeyName{";", "semicolon"},
    KeyName{"<", "less"},
    KeyName{"=", "equal"},
    KeyName{">", "greater"},
    KeyName{"?", "question"},
    KeyName{"@", "at"},
    KeyName{"[", "bracketleft"},
    KeyName{"\\", "backslash"},
    KeyName{"]", "bracketright"},
    KeyName{"^", "asciicircum"},
    KeyName{"_", "underscore"},
    KeyName{"`", "grave"},
    KeyName{"{", "braceleft"},
    KeyName{"|", "bar"},
    KeyName{"}", "braceright"},
    KeyName{"~", "asciitilde"},
};

struct ModifierName {
    std::string_view name;
    uint8_t bit;
};

// Spelling variants share a bit. Matching ignores ASCII case, so "Ctrl" meets the "CTRL" row and
// "Shift" the "SHIFT" row without rows of their own.
constexpr std::array kModifierNames = {
    ModifierName{"CTRL", kModControl},      ModifierName{"Control", kModControl}, ModifierName{"Primary", kModControl},
    ModifierName{"CmdOrCtrl", kModControl}, ModifierName{"ALT", kModAlt},         ModifierName{"Option", kModAlt},
    ModifierName{"SHIFT", kModShift},       ModifierName{"LOGO", kModSuper},      ModifierName{"Super", kModSuper},
    ModifierName{"Meta", kModSuper},        ModifierName{"Win", kModSuper},
};

// The modifier's bit, or 0 when the name is none.
uint8_t modifier_bit(std::string_view name) {
    for (const auto& m : kModifierNames) {
        if (equals_ignoring_ascii_case(name, m.name)) return m.bit;
    }
    return 0;
}

std::string quoted(std::string_view text) { return "`" + std::string(text) + "`"; }

// "U00E9" (XKB's name for a key by its character) as the character, or empty.
std::string unicode_key(std::string_view name) {
    // "U" plus four to six digits. The limit keeps the sum below within 24 bits, and a plain "U"
    // stays the letter key.
    if (name.size() < 5 || name.size() > 7 || name[0] != 'U') return {};
    char32_t c = 0;
    for (char h : name.substr(1)) {
        int digit = h >= '0' && h <= '9'   ? h - '0'
                    : h >= 'A' && h <= 'F' ? h - 'A' + 10
                    : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                           : -1;
        if (digit < 0) return {};
        // "U00E9" runs through 0, 0, 14 and 14 * 16 + 9 = 233, which is "é".
        c = c * 16 + static_cast<char32_t>(digit);
    }
    // Control characters, surrogates and values past the end of Unicode are refused before
    // anything is encoded.
    if (c < 0x20 || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return {};
    std::string out;
    append_utf8(out, c);
    return out;
}

}  // namespace

std::string portal_trigger(const Accelerator& accelerator) {
    std::string out;
    // The order is fixed, so equal accelerators give equal texts.
    if (accelerator.modifiers & kModControl) out += "CTRL+";
    if (accelerator.modifiers & kModAlt) out += "ALT+";
    if (accelerator.modifiers & kModShift) out += "SHIFT+";
    if (accelerator.modifiers & kModSuper) out += "LOGO+";
    const std::string& key = accelerator.key;
    // The first row wins: "Enter" is written as "Return", not "KP_Enter".
    for (const auto& k : kKeyNames) {
        if (k.ours == key) return out + std::string(k.xkb);
    }
    std::vector<char32_t> points = code_points(key);
    if (points.size() == 1 && points[0] < 0x80) {
        char c = static_cast<char>(points[0]);
        // XKB names a letter key by its small letter; digits are their own names.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out + c;
    }
    // "é" is code point 0xE9 and becomes "U00E9", the form unicode_key reads back. Four digits are
    // the minimum; larger code points take more.
    if (points.size() == 1) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "U%04X", static_cast<unsigned>(points[0]));
        return out + hex;
    }
    return out + key;  // F1 to F24 have the same names
}

Result<Accelerator> parse_portal_trigger(std::string_view text) {
    std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty()) return fail("the desktop named no keys");
    // Modifiers are the parts before the last "+"; a "+" at the very end is the plus key.
    std::vector<std::string_view> parts;
    size_t start = 0;
    // "CTRL++" is cut at index 4 into "CTRL"; the next plus, at index 5, is the last character, so
    // the rest, "+", becomes the key.
    while (true) {
        size_t plus = trimmed.find('+', start);
        if (plus == std::string_view::npos || plus + 1 == trimmed.size()) {
            parts.push_back(trimmed.substr(start));
            break;
        }
        parts.push_back(trimmed.substr(start, plus - start));
        start = plus + 1;
    }
    Accelerator result;
    // A text with one part has no modifiers and skips this loop. An empty part, as in "CTRL++L",
    // matches no modifier and fails.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string_view part = trim_white_space(parts[i]);
        // Checked before the table, which has no bit for it, so that the message can name Num
        // Lock.
        if (equals_ignoring_ascii_case(part, "NUM")) {
            return fail("the desktop's trigger " + quoted(text) + " needs Num Lock");
        }
        uint8_t bit = modifier_bit(part);
        if (bit == 0) return fail("unknown modifier " + quoted(part) + " in the desktop's trigger " + quoted(text));
        result.modifiers |= bit;
    }
    std::string_view key = trim_white_space(parts.back());
    // XKB names are compared exactly, unlike the modifiers.
    for (const auto& k : kKeyNames) {
        if (k.xkb == key) {
            result.key = std::string(k.ours);
            return result;
        }
    }
    // Otherwise the key is named by its character ("U00E9" too) or as the program names it
    // ("L", "F5", "ArrowUp", "Space").
    std::string name(key);
    if (std::string character = unicode_key(key); !character.empty()) name = character;
    // "U002B" arrives here as "+" too; the word "plus" was already met in the table.
    if (name == "+") {
        result.key = name;
        return result;
    }
    auto parsed = parse_accelerator(name);
    // The name must be a key alone. Its modifiers are checked and not merged, so the bits gathered
    // above stand.
    if (!parsed.ok() || parsed.value().modifiers != 0) {
        return fail("unknown key " + quoted(key) + " in the desktop's trigger " + quoted(text));
    }
    result.key = parsed.value().key;
    return result;
}

}  // namespace quillary
