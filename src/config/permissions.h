#pragma once
// Which framework commands ("plugin:<plugin>|<command>") the page may call, from which pages and
// in which window. The plugins' permission catalogues are data; a capability picks permissions
// from them; resolving it gives the table of grants that the access decision consults before
// any handler runs. The program's own commands carry no catalogue: the page the program serves
// itself may call all of them.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace quillary {

struct PermissionEntry {
    std::string name;                  // "allow-set-title", "deny-set-title", "allow-default-urls"
    std::vector<std::string> allowed;  // command names
    std::vector<std::string> denied;
    std::optional<std::vector<Json>> scope_allow;
    std::optional<std::vector<Json>> scope_deny;
};

struct PermissionSet {
    std::string name;
    std::vector<std::string> members;  // permission names, or "<manifest>:default" in "core"
};

struct PermissionManifest {
    std::string name;  // "core:window", "opener"
    std::map<std::string, PermissionEntry, std::less<>> permissions;
    PermissionSet default_set;
};

struct Capability {
    std::string identifier;
    std::vector<std::string> windows;      // window-label patterns
    std::vector<std::string> permissions;  // "<manifest>:<permission or set>"
};

struct CommandGrant {
    bool local = true;                  // a page the program serves itself
    std::string remote_url;             // the URL pattern of a remote grant
    std::vector<std::string> windows;   // glob patterns of window labels
    std::vector<std::string> webviews;  // glob patterns of web-view labels
};

struct Scope {
    std::vector<Json> allow;
    std::vector<Json> deny;
};

struct FrontendPermissions {
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;  // full command name
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
    std::map<std::string, Scope, std::less<>> global_scopes;  // plugin name
    bool has_app_manifest = false;
};

// Who makes a call.
struct CallOrigin {
    bool local = false;   // the page is the program's own (its origin)
    std::string url;      // the page's address
    std::string window;   // the calling window's label
    std::string webview;  // the calling web view's label
};

// The catalogues of the framework's core plugins and of the opener, updater and global-shortcut
// plugins: 13 manifests, 351 permissions.
std::vector<PermissionManifest> permission_manifests();

// Every default set of the core, the opener and the updater, for window "main": 98 commands.
Capability default_capability();

// What is granted: only the framework commands the page calls (listening to events, opening a
// link in the browser, the update check and install) and the opener's URL scope, for window
// "main". Everything else stays refused, whatever the catalogues would allow.
Capability page_capability();

Result<FrontendPermissions> resolve_capability(const std::vector<PermissionManifest>& manifests,
                                               const Capability& capability);

// Matches a window label against a glob pattern ("*" any run, "?" one character).
bool glob_match(std::string_view pattern, std::string_view text);

std::string not_allowed_by_acl_text(std::string_view command);
std::string not_allowed_url_text(std::string_view url);

class PermissionAuthority {
public:
    PermissionAuthority(std::vector<PermissionManifest> manifests, FrontendPermissions resolved);

    // The access decision for one invoked name, before any handler runs.
    Status check(std::string_view command, const CallOrigin& origin) const;
    // The scope of a plugin that every one of its commands shares; nullptr when it has none.
    const Scope* global_scope(std::string_view plugin) const;
    const FrontendPermissions& resolved() const { return m_resolved; }

private:
    std::vector<PermissionManifest> m_manifests;
    FrontendPermissions m_resolved;
};

// The opener's rule: the address matches no deny entry and at least one allow entry, each entry
// an object {"url": pattern} whose "*" stands for any run of characters.
bool url_in_scope(std::string_view url, const Scope& scope);

}  // namespace quillary
