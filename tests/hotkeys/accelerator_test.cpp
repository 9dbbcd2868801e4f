/*
 * Checks parse_accelerator from both sides: texts that spell one shortcut differently must give
 * equal values, distinct shortcuts must stay apart, and bad texts must fail with an exact message.
 * Tables of cases drive the loops, and the failure output names the text at hand. accelerator_text
 * is the way back, from a parsed value to its written form.
 */
#include <gtest/gtest.h>

#include "platform/accelerator.h"

namespace quillary {
namespace {

TEST(Accelerator, SpellingsOfOneShortcutCompareEqual) {
    struct Case {
        const char* a;
        const char* b;
    };
    // The pairs vary aliases, letter case and modifier order. In `Ctrl+Shift++` the last plus is
    // the key itself, so a parser cannot simply split at each plus.
    for (const Case& c : {
             Case{"Ctrl+Alt+T", "CmdOrCtrl+Alt+T"},
             Case{"CmdOrCtrl+Alt+L", "Alt+Control+l"},
             Case{"Ctrl+Shift+Super+F5", "super+shift+ctrl+f5"},
             Case{"Ctrl+Space", "CommandOrControl+space"},
             Case{"Super+ArrowUp", "Meta+Up"},
             Case{"Ctrl+Shift++", "Shift+Ctrl++"},
         }) {
        auto a = parse_accelerator(c.a);
        auto b = parse_accelerator(c.b);
        ASSERT_TRUE(a.ok()) << c.a << ": " << a.error();
        ASSERT_TRUE(b.ok()) << c.b << ": " << b.error();
        EXPECT_EQ(a.value(), b.value()) << c.a << " vs " << c.b;
    }
}

TEST(Accelerator, DifferentShortcutsDiffer) {
    EXPECT_NE(parse_accelerator("Ctrl+Alt+L").value(), parse_accelerator("Ctrl+Alt+T").value());
    EXPECT_NE(parse_accelerator("Ctrl+Alt+L").value(), parse_accelerator("Ctrl+Shift+L").value());
    EXPECT_NE(parse_accelerator("Ctrl+L").value(), parse_accelerator("Ctrl+Alt+L").value());
}

TEST(Accelerator, TheFormsThePageSendsParse) {
    for (const char* text : {"Ctrl+Alt+K", "Alt+Shift+9", "Super+F12", "Ctrl+Super+ArrowUp", "Ctrl+Alt+Space", "Ctrl+/",
                             "Alt+PageDown", "Ctrl+Alt+Shift+Super+Z", "Ctrl+é"}) {
        auto parsed = parse_accelerator(text);
        EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed.ok() ? "" : parsed.error());
    }
    // Given in reverse order and lower case, the modifiers come out as Ctrl, Alt, Shift, Super,
    // with `cmdorctrl` written as Ctrl and the key in upper case.
    EXPECT_EQ(accelerator_text(parse_accelerator("super+shift+alt+cmdorctrl+k").value()), "Ctrl+Alt+Shift+Super+K");
}

TEST(Accelerator, BadTextsFailWithTheirReason) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Spaces alone count as empty, but a space after `Ctrl+` is looked up as a key name. `Ctrl+`
    // lacks a key, while `Ctrl++K` has an empty part.
    for (const Case& c : {
             Case{"", "empty shortcut"},
             Case{"  ", "empty shortcut"},
             Case{"Ctrl+Alt", "no key after the modifiers in shortcut `Ctrl+Alt`"},
             Case{"Ctrl+", "no key after the modifiers in shortcut `Ctrl+`"},
             Case{"Hyper+K", "unknown modifier `Hyper` in shortcut `Hyper+K`"},
             Case{"Ctrl+K+L", "more than one key in shortcut `Ctrl+K+L`"},
             Case{"Ctrl+Banana", "unknown key `Banana` in shortcut `Ctrl+Banana`"},
             Case{"Ctrl+F25", "unknown key `F25` in shortcut `Ctrl+F25`"},
             Case{"Ctrl++K", "empty part in shortcut `Ctrl++K`"},
             Case{"Ctrl+ ", "unknown key ` ` in shortcut `Ctrl+ `"},
         }) {
        auto parsed = parse_accelerator(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.error(), c.error) << c.text;
    }
}

}  // namespace
}  // namespace quillary
