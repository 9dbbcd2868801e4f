#include "shell/hotkeys.h"

#include <cstdio>

#include "core/clock.h"
#include "core/data_root.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/accelerator.h"

namespace quillary {

const char* const kListenHotkeyKey = "hotkey";
const char* const kTempHotkeyKey = "temp_hotkey";
const char* const kDefaultListenHotkey = "CmdOrCtrl+Alt+L";
const char* const kDefaultTempHotkey = "CmdOrCtrl+Alt+T";

namespace {

const char* const kCouldNotRegisterText = "couldn't register ";

// The file's value, or nothing when it cannot be read, is not UTF-8 or is not one JSON value.
std::optional<Json> read_settings() {
    auto text = read_file(settings_path());
    if (!text.ok() || !is_valid_utf8(text.value())) return std::nullopt;
    auto parsed = parse_json_strict(text.value());
    if (!parsed.ok()) return std::nullopt;
    return std::move(parsed).value();
}

// A non-empty file that holds no settings object (damaged, cut short) is kept under a name of
// its own before a change replaces it, so that the shortcuts in it can still be recovered by hand.
void keep_broken_settings_aside(const std::filesystem::path& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0) return;
    if (auto stored = read_settings(); stored && stored->is_object()) return;
    std::filesystem::path aside = path;
    aside += ".bad-" + std::to_string(now());
    std::filesystem::rename(path, aside, ec);
    if (ec)
        std::fprintf(stderr, "[hotkey] settings.json could not be read and could not be kept aside: %s\n",
                     system_text(ec).c_str());
    else
        std::fprintf(stderr, "[hotkey] settings.json could not be read; kept it as %s\n",
                     aside.filename().string().c_str());
}

// Sets one member of the file, keeping the others. A file that is unreadable, not JSON, or JSON
// of another kind than an object is kept aside and replaced by an object with the change, so the
// change is never reported as stored when it was not.
Status store_hotkey(std::string_view key, std::string_view shortcut) {
    Json settings = Json::object();
    if (auto stored = read_settings(); stored && stored->is_object())
        settings = std::move(*stored);
    else
        keep_broken_settings_aside(settings_path());
    settings[std::string(key)] = std::string(shortcut);
    return write_file_atomic(settings_path(), write_json(settings));
}

void register_logged(HotkeyService& service, std::string_view key, const std::string& shortcut) {
    auto registered = service.register_shortcut(shortcut);
    if (!registered.ok()) {
        std::fprintf(stderr, "[hotkey] failed to register %s: %s\n", shortcut.c_str(), registered.error().c_str());
        std::fflush(stderr);
        return;
    }
    // The desktop let the user pick other keys (its dialog at the first start): those are the
    // shortcut from now on, in the file and in get_hotkey's answer.
    if (registered.value() != shortcut) {
        Status stored = store_hotkey(key, registered.value());
        std::fprintf(stderr, "[hotkey] the desktop bound %s as %s%s%s\n", shortcut.c_str(), registered.value().c_str(),
                     stored.ok() ? "" : "; not stored: ", stored.ok() ? "" : stored.error().c_str());
        std::fflush(stderr);
    }
}

}  // namespace

std::filesystem::path settings_path() { return data_root() / "settings.json"; }

std::string hotkey_setting(std::string_view key, std::string_view fallback) {
    auto settings = read_settings();
    if (settings && settings->is_object()) {
        auto member = settings->find(std::string(key));
        if (member != settings->end() && member->is_string()) {
            const auto& value = member->get_ref<const std::string&>();
            if (!trim_white_space(value).empty()) return value;
        }
    }
    return std::string(fallback);
}

void register_hotkeys(HotkeyService& service) {
    service.unregister_all();
    std::string listen = hotkey_setting(kListenHotkeyKey, kDefaultListenHotkey);
    std::string temp = hotkey_setting(kTempHotkeyKey, kDefaultTempHotkey);
    register_logged(service, kListenHotkeyKey, listen);
    register_logged(service, kTempHotkeyKey, temp);
}

Status change_hotkey(HotkeyService& service, std::string_view key, std::string_view shortcut) {
    service.unregister_all();
    auto trial = service.register_shortcut(shortcut);
    if (!trial.ok()) {
        register_hotkeys(service);
        return fail(kCouldNotRegisterText + std::string(shortcut) + ": " + trial.error());
    }
    // What is stored is what the desktop bound: the keys the user confirmed or changed there.
    Status written = store_hotkey(key, trial.value());
    register_hotkeys(service);
    return written;
}

void follow_hotkey_change(AppHandle& app, std::string_view was, std::string_view now) {
    auto old_keys = parse_accelerator(was);
    if (!old_keys.ok()) return;
    for (const auto& [key, fallback] :
         {std::pair{kListenHotkeyKey, kDefaultListenHotkey}, std::pair{kTempHotkeyKey, kDefaultTempHotkey}}) {
        auto stored = parse_accelerator(hotkey_setting(key, fallback));
        if (!stored.ok() || stored.value() != old_keys.value()) continue;
        Status written = store_hotkey(key, now);
        std::fprintf(stderr, "[hotkey] the desktop changed %s to %s%s%s\n", std::string(was).c_str(),
                     std::string(now).c_str(),
                     written.ok() ? "" : "; not stored: ", written.ok() ? "" : written.error().c_str());
        std::fflush(stderr);
        app.emit("hotkeys-changed", nullptr);
        return;
    }
}

void on_shortcut(AppHandle& app, const ShortcutEvent& event) {
    if (event.state != ShortcutState::Pressed) return;
    auto temp = parse_accelerator(hotkey_setting(kTempHotkeyKey, kDefaultTempHotkey));
    auto pressed = parse_accelerator(event.accelerator);
    if (temp.ok() && pressed.ok() && temp.value() == pressed.value()) {
        app.show_main_window();
        app.emit("temp-note", nullptr);
        return;
    }
    app.emit("toggle-listen", nullptr);
}

}  // namespace quillary
