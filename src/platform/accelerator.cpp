/*
 * Turns shortcut text into modifier bits plus one canonical key, and back into text.
 * parse_accelerator cuts the text at each "+", asks modifier_bit about every part but the last,
 * and gives the last to key_name. Both helpers fold spellings together, so comparing two parsed
 * values is enough to compare shortcuts. They report an unknown name as 0 or an empty string, and
 * the parser turns that into a failure message.
 */
#include "platform/accelerator.h"

#include <array>
#include <vector>

#include "core/text.h"

namespace quillary {
namespace {

struct Name {
    std::string_view text;
    std::string_view canonical;
};

// The named keys the page's key events produce, with the older spellings of a few of them.
constexpr std::array kNamedKeys = {
    Name{"Space", "Space"},
    Name{"Enter", "Enter"},
    Name{"Return", "Enter"},
    Name{"Tab", "Tab"},
    Name{"Escape", "Escape"},
    Name{"Esc", "Escape"},
    Name{"Backspace", "Backspace"},
    Name{"Delete", "Delete"},
    Name{"Insert", "Insert"},
    Name{"Home", "Home"},
    Name{"End", "End"},
    Name{"PageUp", "PageUp"},
    Name{"PageDown", "PageDown"},
    Name{"ArrowUp", "ArrowUp"},
    Name{"Up", "ArrowUp"},
    Name{"ArrowDown", "ArrowDown"},
    Name{"Down", "ArrowDown"},
    Name{"ArrowLeft", "ArrowLeft"},
    Name{"Left", "ArrowLeft"},
    Name{"ArrowRight", "ArrowRight"},
    Name{"Right", "ArrowRight"},
    Name{"PrintScreen", "PrintScreen"},
    Name{"Pause", "Pause"},
    Name{"ScrollLock", "ScrollLock"},
};

uint8_t modifier_bit(std::string_view name) {
    for (auto m : {"Ctrl", "Control", "CmdOrCtrl", "CommandOrControl"}) {
        if (equals_ignoring_ascii_case(name, m)) return kModControl;
    }
    for (auto m : {"Alt", "Option"}) {
        if (equals_ignoring_ascii_case(name, m)) return kModAlt;
    }
    if (equals_ignoring_ascii_case(name, "Shift")) return kModShift;
    for (auto m : {"Super", "Meta"}) {
        if (equals_ignoring_ascii_case(name, m)) return kModSuper;
    }
    return 0;
}

// The canonical key name, or empty when the name is no key.
std::string key_name(std::string_view name) {
    // A single character is settled before the "F" test below, so "f" is the letter key and "f5" a
    // function key. The UTF-8 check comes first because the text is then read as code points.
    if (is_valid_utf8(name) && count_code_points(name) == 1) {
        char32_t c = code_points(name)[0];
        // A literal space is refused here; that key has to be spelled "Space".
        if (is_white_space(c) || c < 0x20 || c == 0x7f) return {};
        if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
        return std::string(name);
    }
    // "F24" passes, while "F0", "F05" and "F25" are refused. With two digits at most, n cannot
    // overflow. No name in kNamedKeys starts with F, so returning early hides none of them.
    if (name.size() >= 2 && name.size() <= 3 && (name[0] == 'F' || name[0] == 'f')) {
        int n = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9') return {};
            n = n * 10 + (c - '0');
        }
        if (name[1] == '0' || n < 1 || n > 24) return {};
        return "F" + std::to_string(n);
    }
    for (const auto& k : kNamedKeys) {
        if (equals_ignoring_ascii_case(name, k.text)) return std::string(k.canonical);
    }
    return {};
}

std::string quoted(std::string_view text) { return "`" + std::string(text) + "`"; }

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
    if (trim_white_space(text).empty()) return fail("empty shortcut");
    // Split on "+", except that a "+" at the very end (after another "+") is the key itself.
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t plus = text.find('+', start);
        if (plus == std::string_view::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        // In "Ctrl++" the second "+" sits at start and ends the text, so it becomes the key.
        // "Ctrl+" leaves an empty last part instead, and a lone "+" splits into two empty parts;
        // both fail below.
        if (plus == start && plus + 1 == text.size() && plus > 0) {
            parts.push_back(text.substr(plus));
            break;
        }
        parts.push_back(text.substr(start, plus - start));
        start = plus + 1;
    }
    Accelerator result;
    // The split always yields at least one part, so parts.back() below is valid. Parts are not
    // trimmed: "Ctrl +L" fails on "Ctrl ".
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        uint8_t bit = modifier_bit(parts[i]);
        if (bit == 0) {
            if (parts[i].empty()) return fail("empty part in shortcut " + quoted(text));
            if (!key_name(parts[i]).empty()) return fail("more than one key in shortcut " + quoted(text));
            return fail("unknown modifier " + quoted(parts[i]) + " in shortcut " + quoted(text));
        }
        // Repeated modifiers merge, so "Ctrl+Control+L" equals "Ctrl+L".
        result.modifiers |= bit;
    }
    std::string_view last = parts.back();
    // Tested before key_name, which would report "Ctrl+Alt" as an unknown key.
    if (modifier_bit(last) != 0) return fail("no key after the modifiers in shortcut " + quoted(text));
    result.key = key_name(last);
    if (result.key.empty()) {
        if (last.empty()) return fail("no key after the modifiers in shortcut " + quoted(text));
        return fail("unknown key " + quoted(last) + " in shortcut " + quoted(text));
    }
    return result;
}

// A "+" key comes out as "Ctrl++", which parse_accelerator reads back.
std::string accelerator_text(const Accelerator& accelerator) {
    std::string out;
    if (accelerator.modifiers & kModControl) out += "Ctrl+";
    if (accelerator.modifiers & kModAlt) out += "Alt+";
    if (accelerator.modifiers & kModShift) out += "Shift+";
    if (accelerator.modifiers & kModSuper) out += "Super+";
    return out + accelerator.key;
}

}  // namespace quillary
