// The hotkeys of a Wayland session, through the desktop portal: quillary-host on a private
// session bus with the stand-in portal of portal_standin.py, which plays the desktop (its
// dialog's answer, the keys the user picks there, presses and releases).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "core/fs.h"
#include "host_session.h"
#include "platform/accelerator.h"
#include "platform/hotkeys.h"
#include "platform/portal/portal_hotkeys.h"
#include "platform/portal/portal_trigger.h"
#include "portal_bus.h"

namespace quillary::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

std::string settings_of(const TempDir& home) {
    auto text = read_file(std::filesystem::path(home.path()) / "lf-quillary" / "settings.json");
    return text.ok() ? text.value() : "<missing>";
}

int count_events(HostSession& host, const std::string& name) {
    int n = 0;
    for (const Json& e : host.events()) n += e["event"] == name;
    return n;
}

// The host emits in the order the desktop signals, so once the temporary-note marker arrived,
// every toggle before it has too. Answers the toggles heard and not yet taken by wait_event.
int toggles_before_marker(HostSession& host, PortalBus& bus, const std::string& marker) {
    EXPECT_TRUE(bus.press(marker));
    EXPECT_TRUE(bus.release(marker));
    EXPECT_TRUE(host.wait_event("temp-note", 10s)) << "marker";
    return count_events(host, "toggle-listen");
}

TEST(PortalTrigger, OurShortcutsInThePortalsFormAndBack) {
    struct Case {
        const char* ours;
        const char* portal;
    };
    for (const Case& c : {
             Case{"CmdOrCtrl+Alt+L", "CTRL+ALT+l"},
             Case{"Ctrl+Shift+Super+F5", "CTRL+SHIFT+LOGO+F5"},
             Case{"Alt+Space", "ALT+space"},
             Case{"Ctrl+Enter", "CTRL+Return"},
             Case{"Ctrl+ArrowUp", "CTRL+Up"},
             Case{"Alt+PageDown", "ALT+Page_Down"},
             Case{"Ctrl++", "CTRL+plus"},
             Case{"Ctrl+,", "CTRL+comma"},
             Case{"Ctrl+7", "CTRL+7"},
             Case{"Ctrl+é", "CTRL+U00E9"},
             Case{"Super+PrintScreen", "LOGO+Print"},
         }) {
        SCOPED_TRACE(c.ours);
        Accelerator ours = parse_accelerator(c.ours).value();
        EXPECT_EQ(portal_trigger(ours), c.portal);
        auto back = parse_portal_trigger(c.portal);
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(back.value(), ours);
    }
}

TEST(PortalTrigger, TheDesktopsDescriptionsAreReadInEitherForm) {
    struct Case {
        const char* description;
        const char* shortcut;  // as the program writes it, or the error
        bool ok;
    };
    for (const Case& c : {
             Case{"Ctrl+Alt+M", "Ctrl+Alt+M", true},
             Case{"SHIFT+CTRL+a", "Ctrl+Shift+A", true},
             Case{"Meta+Shift+K", "Shift+Super+K", true},
             Case{"LOGO+Prior", "Super+PageUp", true},
             Case{" Ctrl + Alt + F12 ", "Ctrl+Alt+F12", true},
             Case{"Ctrl++", "Ctrl++", true},
             Case{"", "the desktop named no keys", false},
             Case{"NUM+CTRL+a", "the desktop's trigger `NUM+CTRL+a` needs Num Lock", false},
             Case{"Hyper+a", "unknown modifier `Hyper` in the desktop's trigger `Hyper+a`", false},
             Case{"CTRL+Zenkaku", "unknown key `Zenkaku` in the desktop's trigger `CTRL+Zenkaku`", false},
         }) {
        SCOPED_TRACE(c.description);
        auto parsed = parse_portal_trigger(c.description);
        ASSERT_EQ(parsed.ok(), c.ok) << (parsed.ok() ? accelerator_text(parsed.value()) : parsed.error());
        EXPECT_EQ(parsed.ok() ? accelerator_text(parsed.value()) : parsed.error(), c.shortcut);
    }
}

TEST(PortalHotkeys, AWaylandHostBindsBothShortcutsAndHearsEachPressOnce) {
    PortalBus bus(Portal::WithShortcuts);
    TempDir home;
    HostSession host(bus.host_env(home));
    // Set-up binds before the host reads its input, so both are bound by this answer.
    ASSERT_EQ(host.call("get_hotkey")["value"], "CmdOrCtrl+Alt+L");
    EXPECT_EQ(bus.calls(), (Strings{"CreateSession", "BindShortcuts Ctrl+Alt+L=CTRL+ALT+l",
                                    "BindShortcuts Ctrl+Alt+L=CTRL+ALT+l Ctrl+Alt+T=CTRL+ALT+t"}));

    ASSERT_TRUE(bus.press("CTRL+ALT+l"));
    EXPECT_TRUE(host.wait_event("toggle-listen", 10s));
    // Still held: the desktop repeating Activated is not a second press; the release is no press.
    EXPECT_TRUE(bus.press("CTRL+ALT+l"));
    EXPECT_TRUE(bus.release("CTRL+ALT+l"));
    EXPECT_EQ(toggles_before_marker(host, bus, "CTRL+ALT+t"), 0);
    // Released, the next press counts again.
    EXPECT_TRUE(bus.press("CTRL+ALT+l"));
    EXPECT_TRUE(bus.release("CTRL+ALT+l"));
    EXPECT_EQ(toggles_before_marker(host, bus, "CTRL+ALT+t"), 1);

    // A change from the page: the old shortcut's session is closed and the new one bound.
    EXPECT_TRUE(answer_ok(host.call("set_hotkey", {{"shortcut", "Ctrl+Shift+K"}})));
    EXPECT_FALSE(bus.press("CTRL+ALT+l"));
    EXPECT_TRUE(bus.press("CTRL+SHIFT+k"));
    EXPECT_TRUE(bus.release("CTRL+SHIFT+k"));
    EXPECT_EQ(toggles_before_marker(host, bus, "CTRL+ALT+t"), 2);
    EXPECT_EQ(settings_of(home), R"({"hotkey":"Ctrl+Shift+K"})");
    EXPECT_EQ(host.finish(), 0);
    EXPECT_EQ(host.stderr_text().find("[hotkey]"), std::string::npos) << host.stderr_text();
}

TEST(PortalHotkeys, TheKeysTheUserPicksInTheDesktopsDialogAreStoredAndReported) {
    PortalBus bus(Portal::WithShortcuts);
    bus.choose("Ctrl+Alt+L", "Ctrl+Alt+M");
    TempDir home;
    {
        HostSession host(bus.host_env(home));
        EXPECT_EQ(host.call("get_hotkey")["value"], "Ctrl+Alt+M");
        EXPECT_EQ(settings_of(home), R"({"hotkey":"Ctrl+Alt+M"})");
        ASSERT_TRUE(bus.press("Ctrl+Alt+M"));
        EXPECT_TRUE(bus.release("Ctrl+Alt+M"));
        EXPECT_TRUE(host.wait_event("toggle-listen", 10s));

        // The page asks for Ctrl+Shift+K; the user takes Shift+Super+K in the dialog instead.
        bus.choose("Ctrl+Shift+K", "LOGO+SHIFT+k");
        Json changed = host.call("set_temp_hotkey", {{"shortcut", "Ctrl+Shift+K"}});
        EXPECT_TRUE(answer_ok(changed) && changed["value"].is_null()) << changed.dump();
        EXPECT_EQ(host.call("get_temp_hotkey")["value"], "Shift+Super+K");
        EXPECT_EQ(settings_of(home), R"({"hotkey":"Ctrl+Alt+M","temp_hotkey":"Shift+Super+K"})");
        // The keys the user picked are the temporary-note shortcut now.
        ASSERT_TRUE(bus.press("LOGO+SHIFT+k"));
        EXPECT_TRUE(bus.release("LOGO+SHIFT+k"));
        EXPECT_TRUE(host.wait_event("temp-note", 10s));
        EXPECT_EQ(count_events(host, "toggle-listen"), 0);
        EXPECT_EQ(host.finish(), 0);
        EXPECT_NE(host.stderr_text().find("[hotkey] the desktop bound CmdOrCtrl+Alt+L as Ctrl+Alt+M"),
                  std::string::npos)
            << host.stderr_text();
    }
    // After a restart the stored keys are what the program asks the desktop for.
    HostSession again(bus.host_env(home));
    EXPECT_EQ(again.call("get_hotkey")["value"], "Ctrl+Alt+M");
    Strings calls = bus.calls();
    EXPECT_EQ(calls.back(), "BindShortcuts Ctrl+Alt+M=CTRL+ALT+m Shift+Super+K=SHIFT+LOGO+k");
    EXPECT_EQ(again.finish(), 0);
}

// The user binds a shortcut to other keys later, in the desktop's own settings: those keys are
// what the program reports, stores and hears from then on, and what it asks for after a restart.
TEST(PortalHotkeys, AShortcutChangedLaterInTheDesktopsSettingsIsFollowed) {
    PortalBus bus(Portal::WithShortcuts);
    TempDir home;
    {
        HostSession host(bus.host_env(home));
        ASSERT_EQ(host.call("get_temp_hotkey")["value"], "CmdOrCtrl+Alt+T");
        ASSERT_TRUE(bus.change("Ctrl+Alt+T", "CTRL+SHIFT+y"));
        EXPECT_TRUE(host.wait_event("hotkeys-changed", 10s));
        EXPECT_EQ(host.call("get_temp_hotkey")["value"], "Ctrl+Shift+Y");
        EXPECT_EQ(host.call("get_hotkey")["value"], "CmdOrCtrl+Alt+L");
        EXPECT_EQ(settings_of(home), R"({"temp_hotkey":"Ctrl+Shift+Y"})");
        // The new keys are the temporary-note shortcut now.
        ASSERT_TRUE(bus.press("CTRL+SHIFT+y"));
        EXPECT_TRUE(bus.release("CTRL+SHIFT+y"));
        EXPECT_TRUE(host.wait_event("temp-note", 10s));
        EXPECT_EQ(count_events(host, "toggle-listen"), 0);

        // Bound again after a change from the page, it keeps the id the desktop knows it by.
        EXPECT_TRUE(answer_ok(host.call("set_hotkey", {{"shortcut", "Ctrl+Shift+K"}})));
        EXPECT_EQ(bus.calls().back(), "BindShortcuts Ctrl+Shift+K=CTRL+SHIFT+k Ctrl+Alt+T=CTRL+SHIFT+y");
        EXPECT_EQ(host.finish(), 0);
        EXPECT_NE(host.stderr_text().find("[hotkey] the desktop changed CmdOrCtrl+Alt+T to Ctrl+Shift+Y"),
                  std::string::npos)
            << host.stderr_text();
    }
    HostSession again(bus.host_env(home));
    EXPECT_EQ(again.call("get_temp_hotkey")["value"], "Ctrl+Shift+Y");
    EXPECT_EQ(bus.calls().back(), "BindShortcuts Ctrl+Shift+K=CTRL+SHIFT+k Ctrl+Shift+Y=CTRL+SHIFT+y");
    EXPECT_EQ(again.finish(), 0);
}

TEST(PortalHotkeys, ARefusalIsReportedInPlainWordsAndSetUpGoesOn) {
    struct Case {
        const char* answer;
        const char* reason;
    };
    for (const Case& c : {Case{"refuse", kShortcutTurnedDownText}, Case{"fail", kShortcutRefusedText}}) {
        SCOPED_TRACE(c.answer);
        PortalBus bus(Portal::WithShortcuts);
        bus.answer(c.answer);
        TempDir home;
        HostSession host(bus.host_env(home));
        EXPECT_EQ(host.call("get_hotkey")["value"], "CmdOrCtrl+Alt+L");
        EXPECT_EQ(answer_error(host.call("set_hotkey", {{"shortcut", "Ctrl+Shift+K"}})),
                  std::string("couldn't register Ctrl+Shift+K: ") + c.reason);
        EXPECT_EQ(settings_of(home), "<missing>");
        EXPECT_FALSE(bus.press("CTRL+SHIFT+k"));

        // Once the desktop agrees, the same change goes through.
        bus.answer("confirm");
        EXPECT_TRUE(answer_ok(host.call("set_hotkey", {{"shortcut", "Ctrl+Shift+K"}})));
        EXPECT_TRUE(bus.press("CTRL+SHIFT+k"));
        EXPECT_TRUE(host.wait_event("toggle-listen", 10s));
        EXPECT_EQ(host.finish(), 0);
        for (const char* shortcut : {"CmdOrCtrl+Alt+L", "CmdOrCtrl+Alt+T"}) {
            EXPECT_NE(host.stderr_text().find(std::string("[hotkey] failed to register ") + shortcut + ": " + c.reason),
                      std::string::npos)
                << host.stderr_text();
        }
    }
}

TEST(PortalHotkeys, WithoutThePortalsShortcutsTheReasonIsPlainAndSetUpGoesOn) {
    struct Case {
        const char* name;
        Portal portal;
        bool no_bus;
    };
    for (const Case& c : {Case{"nobody owns the portal's name", Portal::Absent, false},
                          Case{"a portal without GlobalShortcuts", Portal::WithoutShortcuts, false},
                          Case{"no session bus", Portal::Absent, true}}) {
        SCOPED_TRACE(c.name);
        PortalBus bus(c.portal);
        TempDir home;
        auto env = bus.host_env(home);
        if (c.no_bus) env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + home.path() + "/no-bus";
        HostSession host(env);
        EXPECT_EQ(host.call("get_temp_hotkey")["value"], "CmdOrCtrl+Alt+T");
        EXPECT_EQ(answer_error(host.call("set_hotkey", {{"shortcut", "Ctrl+Shift+K"}})),
                  std::string("couldn't register Ctrl+Shift+K: ") + kNoGlobalShortcutsText);
        // A text that names no shortcut says so first.
        EXPECT_EQ(answer_error(host.call("set_hotkey", {{"shortcut", "Hyper+K"}})),
                  "couldn't register Hyper+K: unknown modifier `Hyper` in shortcut `Hyper+K`");
        EXPECT_EQ(host.finish(), 0);
        EXPECT_NE(host.stderr_text().find(std::string("[hotkey] failed to register CmdOrCtrl+Alt+L: ") +
                                          kNoGlobalShortcutsText),
                  std::string::npos)
            << host.stderr_text();
    }
}

TEST(PortalHotkeys, TheSessionTypeChoosesThePortalOrTheDisplay) {
    PortalBus bus(Portal::WithShortcuts);
    TempDir home;
    {
        // A Wayland session that only says so in XDG_SESSION_TYPE.
        auto env = bus.host_env(home);
        env["WAYLAND_DISPLAY"] = "\x01unset";
        env["XDG_SESSION_TYPE"] = "wayland";
        HostSession host(env);
        host.call("get_hotkey");
        EXPECT_EQ(host.finish(), 0);
        EXPECT_EQ(bus.calls().front(), "CreateSession");
    }
    auto env = bus.host_env(home);
    env["WAYLAND_DISPLAY"] = "\x01unset";
    HostSession host(env);
    EXPECT_EQ(answer_error(host.call("set_hotkey", {{"shortcut", "Ctrl+Shift+K"}})),
              std::string("couldn't register Ctrl+Shift+K: ") + kNoDisplayText);
    EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace quillary::test
