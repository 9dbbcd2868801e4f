/*
 * Decides whether a calling page may run a command and whether a URL falls in a scope. The grants
 * are plain tables keyed by command name; a check looks the name up and tests each grant against
 * the caller's origin, window and web view. Scopes are looked up separately by plugin name and
 * tested with deny entries ahead of allow entries. Whatever no rule covers is refused.
 */
#include "config/permissions.h"

namespace quillary {
namespace {

// Unlike glob_match, "?" is an ordinary character here, since it is common in URLs.
bool url_matches(std::string_view pattern, std::string_view url) {
    // Wildcard match where "*" is any run of characters, by the classic two-pointer walk.
    size_t p = 0, u = 0, star = std::string_view::npos, mark = 0;
    while (u < url.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // Remembers the star and where its run begins, at first taking the run as empty.
            star = p++;
            mark = u;
        } else if (p < pattern.size() && pattern[p] == url[u]) {
            ++p;
            ++u;
        } else if (star != std::string_view::npos) {
            // On a mismatch the latest star swallows one more character and matching resumes after
            // it. For "a*c" against "abcc" the star grows to "b" and then "bc" before the end
            // fits.
            p = star + 1;
            u = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// An entry that is not an object, or has no string "url", matches nothing.
bool entry_matches(const Json& entry, std::string_view url) {
    if (!entry.is_object()) return false;
    auto it = entry.find("url");
    return it != entry.end() && it->is_string() && url_matches(it->get<std::string>(), url);
}

}  // namespace

FrontendPermissions page_permissions() {
    const CommandGrant main_window{true, "", {"main"}, {}};
    FrontendPermissions out;
    for (const char* command : {"plugin:event|listen", "plugin:event|unlisten", "plugin:opener|open_url",
                                "plugin:updater|check", "plugin:updater|download_and_install"})
        out.allowed[command] = {main_window};
    out.global_scopes["opener"] = Scope{
        {Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}}, Json{{"url", "http://*"}}, Json{{"url", "https://*"}}}, {}};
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

PermissionAuthority::PermissionAuthority(FrontendPermissions resolved) : m_resolved(std::move(resolved)) {}

namespace {

// Local and remote grants never stand in for each other, and the URL pattern counts only for
// remote ones. After that, one matching window or web-view label is enough; a grant that lists
// neither applies to nobody.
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

// The transparent comparator std::less<> lets the map be searched with a string_view without
// building a string.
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
        // Denials are tested first, so a matching one overrides any grant. Both refusals give the
        // same text.
        if (any_applies(m_resolved.denied, command, origin)) return fail(not_allowed_by_acl_text(command));
        if (!any_applies(m_resolved.allowed, command, origin)) return fail(not_allowed_by_acl_text(command));
        return Status();
    }
    // The program's own commands have no catalogue: its own pages may call them all, any other
    // page none.
    if (!m_resolved.has_app_manifest && origin.local) return Status();
    // With a manifest, being local is no longer enough: the program's own commands then need a
    // matching grant too.
    if (m_resolved.has_app_manifest && any_applies(m_resolved.allowed, command, origin)) return Status();
    return fail(not_allowed_by_acl_text(command));
}

// The pointer refers into this object's own map, so it must not outlive the authority.
const Scope* PermissionAuthority::global_scope(std::string_view plugin) const {
    auto it = m_resolved.global_scopes.find(plugin);
    return it == m_resolved.global_scopes.end() ? nullptr : &it->second;
}

// An empty allow list permits nothing, even when no deny entry matches.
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
