#pragma once
// A plugin of the framework: a name, commands the page calls as "plugin:<name>|<command>" (each
// passing the access decision first), and scripts it adds to the page.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "framework/command.h"

namespace quillary {

class AppHandle;
class PermissionAuthority;
struct AppContext;

// Opens an address with the desktop's default handler for its scheme.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    virtual Status open_url(const std::string& url) = 0;
};

// What a plugin gets when the application is built, before window "main" exists.
struct PluginContext {
    const Json& settings;  // the plugin's entry of the configuration's plugin settings, or null
    const PermissionAuthority& authority;
    UrlLauncher& urls;
    AppHandle& app;
    const AppContext* context = nullptr;  // the application's context (package information)
};

struct PluginCall {
    const Json& args;
    AppHandle& app;
    Responder respond;  // exactly once, from any thread
    // Hands a message to one callback of the page (a channel the page passed as a callback
    // id), from any thread, in order with the answers and events.
    std::function<void(uint64_t callback, const Json& message)> deliver;
};

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    virtual void initialise(const PluginContext&) {}
    // Takes `command` (the part after "|"); false when the plugin has no such command, and the
    // call is then answered "Command <name> not found".
    virtual bool invoke(std::string_view /*command*/, PluginCall& /*call*/) { return false; }
    // Scripts injected into the program's own pages at document start.
    virtual std::vector<std::string> page_scripts() const { return {}; }
};

// The framework's reading of a plugin command's argument; the texts follow the command layer's.
Result<std::string> plugin_text_arg(const Json& args, std::string_view key, std::string_view command);
Result<uint64_t> plugin_unsigned_arg(const Json& args, std::string_view key, std::string_view command);

}  // namespace quillary
