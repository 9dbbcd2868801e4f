#include "shell/shell_commands.h"

#include "framework/app_handle.h"
#include "platform/hotkeys.h"
#include "shell/hotkeys.h"

namespace quillary {

namespace {

CommandBody set_body(const char* key) {
    return [key](const Args& args, AppHandle&) -> Result<Json> {
        std::string shortcut = TRY(args.text("shortcut"));
        TRY_STATUS(change_hotkey(*hotkey_service(), key, shortcut));
        return Json(nullptr);
    };
}

CommandBody get_body(const char* key, const char* fallback) {
    return [key, fallback](const Args&, AppHandle&) -> Result<Json> { return Json(hotkey_setting(key, fallback)); };
}

}  // namespace

std::vector<Command> shell_commands() {
    return {
        {"get_hotkey", Mode::Sync, get_body(kListenHotkeyKey, kDefaultListenHotkey)},
        {"set_hotkey", Mode::Sync, set_body(kListenHotkeyKey)},
        {"get_temp_hotkey", Mode::Sync, get_body(kTempHotkeyKey, kDefaultTempHotkey)},
        {"set_temp_hotkey", Mode::Sync, set_body(kTempHotkeyKey)},
        // The page calls it after an update was installed. The process is replaced before an
        // answer could be sent, so it never answers.
        {"restart_app", Mode::Sync,
         [](const Args&, AppHandle& app) -> Result<Json> {
             app.restart();
             __builtin_unreachable();
         }},
    };
}

}  // namespace quillary
