#pragma once
// The configuration compiled into the program: identity, the one window "main", where the front
// end comes from, the packaging icons, the plugin settings and the security settings. Nothing of
// it is read at run time.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace quillary {

// Sizes are logical pixels.
struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width, min_height, max_width, max_height;
    std::optional<double> x, y;
    bool center = false;
    bool create = true;
    bool visible = true;
    bool focus = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool shadow = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    std::optional<std::string> theme;  // unset: the frame follows the system
    bool drag_drop_enabled = true;
    bool zoom_hotkeys_enabled = false;
};

struct SecurityConfig {
    // The policy every page is served with; the table's script hashes are added to its
    // script-src. Empty means no policy.
    std::string content_policy;
};

struct AppConfig {
    std::string display_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    std::string dev_server_url;
    std::string frontend_folder;
    std::vector<std::string> bundle_icons;
    std::map<std::string, Json> plugins;  // plugin name -> its settings
};

// The program's configuration. Throws std::runtime_error with the parser's message when one of
// its fixed texts (the development server address, the version) does not parse.
AppConfig build_app_config();

// The content-security policy of the page.
extern const char* const kPageContentPolicy;

}  // namespace quillary
