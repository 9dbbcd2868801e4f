#include "framework/app_handle.h"
#include "platform/hotkeys.h"
#include "shell/command_tables.h"
#include "shell/hotkeys.h"

namespace quillary {

namespace {

CommandBody set_body(const char* key) {
    return [key](const Args& args, Caller&) -> Result<Json> {
        std::string shortcut = TRY(args.text("shortcut"));
        TRY_STATUS(change_hotkey(*hotkey_service(), key, shortcut));
        return Json(nullptr);
    };
}

CommandBody get_body(const char* key, const char* fallback) {
    return [key, fallback](const Args&, Caller&) -> Result<Json> { return Json(hotkey_setting(key, fallback)); };
}

}  // namespace

std::vector<Command> shell_commands() {
    return {
        {"get_hotkey", Mode::Sync, {}, get_body(kListenHotkeyKey, kDefaultListenHotkey)},
        {"set_hotkey", Mode::Sync, {"shortcut"}, set_body(kListenHotkeyKey)},
        {"get_temp_hotkey", Mode::Sync, {}, get_body(kTempHotkeyKey, kDefaultTempHotkey)},
        {"set_temp_hotkey", Mode::Sync, {"shortcut"}, set_body(kTempHotkeyKey)},
        // The page calls it after an update was installed. The process is replaced before an
        // answer could be sent, so it never answers.
        {"restart_app", Mode::Sync, {}, [](const Args&, Caller& caller) -> Result<Json> {
             caller.app.restart();
             __builtin_unreachable();
         }},
    };
}

}  // namespace quillary
