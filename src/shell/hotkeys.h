#pragma once
// The two global shortcuts and "settings.json" in the data root, which stores them:
// {"hotkey": the listen shortcut, "temp_hotkey": the temporary-note shortcut, …}. Other
// members are kept when the file is rewritten; it is written compact with its members in
// ascending key order.
//
// Everything here runs on the main thread (the commands, the registration at start and the key
// handler), so registration changes and key presses never overlap.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "framework/app_handle.h"
#include "framework/global_shortcut_plugin.h"
#include "platform/hotkeys.h"

namespace quillary {

extern const char* const kListenHotkeyKey;      // "hotkey"
extern const char* const kTempHotkeyKey;        // "temp_hotkey"
extern const char* const kDefaultListenHotkey;  // "CmdOrCtrl+Alt+L"
extern const char* const kDefaultTempHotkey;    // "CmdOrCtrl+Alt+T"

// <data root>/settings.json (the data root is created when missing).
std::filesystem::path settings_path();

// The stored value of `key` when it is usable (the file reads as UTF-8, holds one JSON object
// whose member is a string with a character that is not white space), used as stored without
// trimming; otherwise `fallback`.
std::string hotkey_setting(std::string_view key, std::string_view fallback);

// Releases every shortcut, then registers the listen shortcut and the temporary-note shortcut
// from the file (or their defaults). A refused one is logged as "[hotkey] failed to register
// <shortcut>: <reason>" and the other is still registered. One the desktop bound with other
// keys is stored with those keys.
void register_hotkeys(HotkeyService& service);

// Registers `shortcut` on its own to see that it can be had, stores it under `key` (as the
// desktop bound it, where the desktop let the user change the keys) and registers both stored
// shortcuts again. Whatever fails, the stored shortcuts are registered
// again before returning. The failure is "couldn't register <shortcut>: <reason>" or the
// system text of the write.
Status change_hotkey(HotkeyService& service, std::string_view key, std::string_view shortcut);

// The desktop bound the registered shortcut `was` to the keys `now` (the user changed it in the
// desktop's settings): the setting that holds `was` is stored as `now`, as a change in the
// desktop's dialog at registration is, and "hotkeys-changed" tells the page to show it. A
// shortcut that neither setting holds is left alone.
void follow_hotkey_change(AppHandle& app, std::string_view was, std::string_view now);

// The handler of every registered shortcut: a release does nothing; the temporary-note
// shortcut (as the file holds it at this moment) brings window "main" forward and emits
// "temp-note"; any other emits "toggle-listen".
void on_shortcut(AppHandle& app, const ShortcutEvent& event);

}  // namespace quillary
