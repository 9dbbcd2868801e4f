#pragma once
// Which framework commands ("plugin:<plugin>|<command>") the page may call, from which pages and
// in which window: a table of grants, written here, that the access decision consults before any
// handler runs. The program's own commands carry no catalogue: the page the program serves itself
// may call all of them.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace quillary {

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

// What the page is granted: only the framework commands it calls (listening to events, opening a
// link in the browser, the update check and install), for local pages in window "main", and the
// opener's URL scope (web, mail and phone addresses). No denials, and no catalogue for the
// program's own commands. Every other framework command is refused.
FrontendPermissions page_permissions();

// Matches a window label against a glob pattern ("*" any run, "?" one character).
bool glob_match(std::string_view pattern, std::string_view text);

std::string not_allowed_by_acl_text(std::string_view command);
std::string not_allowed_url_text(std::string_view url);

class PermissionAuthority {
public:
    explicit PermissionAuthority(FrontendPermissions resolved);

    // The access decision for one invoked name, before any handler runs.
    Status check(std::string_view command, const CallOrigin& origin) const;
    // The scope of a plugin that every one of its commands shares; nullptr when it has none.
    const Scope* global_scope(std::string_view plugin) const;
    const FrontendPermissions& resolved() const { return m_resolved; }

private:
    FrontendPermissions m_resolved;
};

// The opener's rule: the address matches no deny entry and at least one allow entry, each entry
// an object {"url": pattern} whose "*" stands for any run of characters.
bool url_in_scope(std::string_view url, const Scope& scope);

}  // namespace quillary
