#include "config/permissions.h"

#include <set>

namespace quillary {
namespace {

struct PluginCatalogue {
    const char* manifest;
    std::vector<const char*> commands;
    std::vector<const char*> defaults;  // the commands of the default set; {"*"} for all
};

// The commands of each plugin, and which of them its default set allows. The window and
// web-view defaults hold only queries (plus the internal toggles), the app default leaves out
// showing, hiding, theming and the data stores.
const std::vector<PluginCatalogue>& catalogues() {
    static const std::vector<PluginCatalogue> c = {
        {"core:app",
         {"version", "name", "framework_version", "identifier", "app_show", "app_hide", "fetch_data_store_identifiers",
          "remove_data_store", "default_window_icon", "set_app_theme", "set_dock_visibility", "bundle_type",
          "register_listener", "remove_listener", "supports_multiple_windows"},
         {"version", "name", "framework_version", "identifier", "bundle_type", "register_listener", "remove_listener",
          "supports_multiple_windows"}},
        {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {"*"}},
        {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"}, {"*"}},
        {"core:menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"},
         {"*"}},
        {"core:path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
         {"*"}},
        {"core:resources", {"close"}, {"*"}},
        {"core:tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
          "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
         {"*"}},
        {"core:webview",
         {"create_webview", "create_webview_window", "get_all_webviews", "webview_close", "webview_position",
          "webview_size", "set_webview_size", "set_webview_position", "set_webview_focus", "set_webview_zoom",
          "set_webview_background_color", "set_webview_auto_resize", "webview_hide", "webview_show", "print",
          "reparent", "clear_all_browsing_data", "internal_toggle_devtools"},
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"core:window",
         {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
          "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
          "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
          "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
          "primary_monitor", "scale_factor", "scene_identifier", "theme", "title",
          // setters and actions
          "create", "center", "request_user_attention", "set_enabled", "set_resizable", "set_maximizable",
          "set_minimizable", "set_closable", "set_title", "maximize", "unmaximize", "minimize", "unminimize", "show",
          "hide", "close", "destroy", "set_decorations", "set_shadow", "set_effects", "set_always_on_top",
          "set_always_on_bottom", "set_content_protected", "set_size", "set_min_size", "set_max_size",
          "set_size_constraints", "set_position", "set_fullscreen", "set_simple_fullscreen", "set_focus",
          "set_focusable", "set_skip_taskbar", "set_cursor_grab", "set_cursor_visible", "set_cursor_icon",
          "set_cursor_position", "set_ignore_cursor_events", "start_dragging", "start_resize_dragging",
          "set_progress_bar", "set_badge_count", "set_badge_label", "set_overlay_icon", "set_icon",
          "set_title_bar_style", "set_theme", "set_background_color", "set_visible_on_all_workspaces",
          "toggle_maximize"},
         {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
          "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
          "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
          "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
          "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
          "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
          "scale_factor",       "scene_identifier",   "theme",           "title"}},
        {"global-shortcut", {"is_registered", "register", "register_all", "unregister", "unregister_all"}, {}},
        {"opener", {"open_url", "open_path", "reveal_item_in_dir"}, {"open_url", "reveal_item_in_dir"}},
        {"updater", {"check", "download", "install", "download_and_install"}, {"*"}},
    };
    return c;
}

std::string hyphenated(std::string_view command) {
    std::string out(command);
    for (char& ch : out) {
        if (ch == '_') ch = '-';
    }
    return out;
}

// "core:window" -> "window"; the plugin part of the full command name.
std::string_view plugin_of_manifest(std::string_view manifest) {
    constexpr std::string_view core = "core:";
    return manifest.substr(0, core.size()) == core ? manifest.substr(core.size()) : manifest;
}

const PermissionManifest* find_manifest(const std::vector<PermissionManifest>& manifests, std::string_view name) {
    for (const auto& m : manifests) {
        if (m.name == name) return &m;
    }
    return nullptr;
}

struct Resolver {
    const std::vector<PermissionManifest>& manifests;
    std::set<std::string> seen_sets;
    std::vector<std::pair<const PermissionManifest*, const PermissionEntry*>> taken;

    Status take(std::string_view reference) {
        auto colon = reference.rfind(':');
        if (colon == std::string_view::npos) return fail("permission without a manifest: " + std::string(reference));
        std::string_view manifest_name = reference.substr(0, colon);
        std::string_view item = reference.substr(colon + 1);
        const PermissionManifest* m = find_manifest(manifests, manifest_name);
        if (!m) return fail("unknown permission manifest: " + std::string(manifest_name));
        if (item == m->default_set.name) {
            if (!seen_sets.insert(std::string(reference)).second) return Status();
            for (const auto& member : m->default_set.members) {
                // Members name a permission of the same manifest, or another manifest's set.
                if (member.find(':') != std::string::npos) {
                    TRY_STATUS(take(member));
                } else {
                    TRY_STATUS(take(m->name + ":" + member));
                }
            }
            return Status();
        }
        auto it = m->permissions.find(item);
        if (it == m->permissions.end()) return fail("unknown permission: " + std::string(reference));
        taken.emplace_back(m, &it->second);
        return Status();
    }
};

bool url_matches(std::string_view pattern, std::string_view url) {
    // Wildcard match where "*" is any run of characters, by the classic two-pointer walk.
    size_t p = 0, u = 0, star = std::string_view::npos, mark = 0;
    while (u < url.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = u;
        } else if (p < pattern.size() && pattern[p] == url[u]) {
            ++p;
            ++u;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            u = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool entry_matches(const Json& entry, std::string_view url) {
    if (!entry.is_object()) return false;
    auto it = entry.find("url");
    return it != entry.end() && it->is_string() && url_matches(it->get<std::string>(), url);
}

}  // namespace

std::vector<PermissionManifest> permission_manifests() {
    std::vector<PermissionManifest> out;
    PermissionManifest core;
    core.name = "core";
    core.default_set.name = "default";
    for (const char* m : {"core:path", "core:event", "core:window", "core:webview", "core:app", "core:image",
                          "core:resources", "core:menu", "core:tray"})
        core.default_set.members.push_back(std::string(m) + ":default");
    out.push_back(std::move(core));

    for (const auto& cat : catalogues()) {
        PermissionManifest m;
        m.name = cat.manifest;
        m.default_set.name = "default";
        for (const char* command : cat.commands) {
            std::string allow = "allow-" + hyphenated(command);
            std::string deny = "deny-" + hyphenated(command);
            m.permissions[allow] = PermissionEntry{allow, {command}, {}, std::nullopt, std::nullopt};
            m.permissions[deny] = PermissionEntry{deny, {}, {command}, std::nullopt, std::nullopt};
        }
        bool all = cat.defaults.size() == 1 && std::string_view(cat.defaults[0]) == "*";
        for (const char* command : all ? cat.commands : cat.defaults)
            m.default_set.members.push_back("allow-" + hyphenated(command));
        if (m.name == "opener") {
            std::vector<Json> urls = {Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}}, Json{{"url", "http://*"}},
                                      Json{{"url", "https://*"}}};
            m.permissions["allow-default-urls"] = PermissionEntry{"allow-default-urls", {}, {}, urls, std::nullopt};
            m.default_set.members.push_back("allow-default-urls");
        }
        out.push_back(std::move(m));
    }
    return out;
}

Capability default_capability() {
    return Capability{"default", {"main"}, {"core:default", "opener:default", "updater:default"}};
}

Capability page_capability() {
    return Capability{"page",
                      {"main"},
                      {"core:event:allow-listen", "core:event:allow-unlisten", "opener:allow-open-url",
                       "opener:allow-default-urls", "updater:allow-check", "updater:allow-download-and-install"}};
}

Result<FrontendPermissions> resolve_capability(const std::vector<PermissionManifest>& manifests,
                                               const Capability& capability) {
    Resolver r{manifests, {}, {}};
    for (const auto& p : capability.permissions) TRY_STATUS(r.take(p));
    FrontendPermissions out;
    CommandGrant grant;
    grant.local = true;
    grant.windows = capability.windows;
    for (auto [manifest, entry] : r.taken) {
        std::string plugin(plugin_of_manifest(manifest->name));
        for (const auto& c : entry->allowed) {
            auto& grants = out.allowed["plugin:" + plugin + "|" + c];
            if (grants.empty()) grants.push_back(grant);
        }
        for (const auto& c : entry->denied) {
            auto& grants = out.denied["plugin:" + plugin + "|" + c];
            if (grants.empty()) grants.push_back(grant);
        }
        if (entry->scope_allow || entry->scope_deny) {
            Scope& s = out.global_scopes[plugin];
            if (entry->scope_allow)
                s.allow.insert(s.allow.end(), entry->scope_allow->begin(), entry->scope_allow->end());
            if (entry->scope_deny) s.deny.insert(s.deny.end(), entry->scope_deny->begin(), entry->scope_deny->end());
        }
    }
    return out;
}

bool glob_match(std::string_view pattern, std::string_view text) {
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::string not_allowed_by_acl_text(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_allowed_url_text(std::string_view url) { return "Not allowed to open url " + std::string(url); }

PermissionAuthority::PermissionAuthority(std::vector<PermissionManifest> manifests, FrontendPermissions resolved)
    : m_manifests(std::move(manifests)), m_resolved(std::move(resolved)) {}

namespace {

bool grant_applies(const CommandGrant& g, const CallOrigin& origin) {
    if (g.local != origin.local) return false;
    if (!g.local && !url_matches(g.remote_url, origin.url)) return false;
    for (const auto& w : g.windows) {
        if (glob_match(w, origin.window)) return true;
    }
    for (const auto& w : g.webviews) {
        if (glob_match(w, origin.webview)) return true;
    }
    return false;
}

bool any_applies(const std::map<std::string, std::vector<CommandGrant>, std::less<>>& table, std::string_view name,
                 const CallOrigin& origin) {
    auto it = table.find(name);
    if (it == table.end()) return false;
    for (const auto& g : it->second) {
        if (grant_applies(g, origin)) return true;
    }
    return false;
}

}  // namespace

Status PermissionAuthority::check(std::string_view command, const CallOrigin& origin) const {
    constexpr std::string_view prefix = "plugin:";
    if (command.substr(0, prefix.size()) == prefix) {
        if (any_applies(m_resolved.denied, command, origin)) return fail(not_allowed_by_acl_text(command));
        if (!any_applies(m_resolved.allowed, command, origin)) return fail(not_allowed_by_acl_text(command));
        return Status();
    }
    // The program's own commands have no catalogue: its own pages may call them all, any other
    // page none.
    if (!m_resolved.has_app_manifest && origin.local) return Status();
    if (m_resolved.has_app_manifest && any_applies(m_resolved.allowed, command, origin)) return Status();
    return fail(not_allowed_by_acl_text(command));
}

const Scope* PermissionAuthority::global_scope(std::string_view plugin) const {
    auto it = m_resolved.global_scopes.find(plugin);
    return it == m_resolved.global_scopes.end() ? nullptr : &it->second;
}

bool url_in_scope(std::string_view url, const Scope& scope) {
    for (const auto& d : scope.deny) {
        if (entry_matches(d, url)) return false;
    }
    for (const auto& a : scope.allow) {
        if (entry_matches(a, url)) return true;
    }
    return false;
}

}  // namespace quillary
