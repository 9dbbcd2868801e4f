// The page's permissions: the catalogues, the two capabilities, the access decision and the
// opener's URL scope.

#include <gtest/gtest.h>

#include <map>

#include "config/permissions.h"

using namespace quillary;

namespace {

CallOrigin local_main() { return CallOrigin{true, "quillary://app/index.html", "main", "main"}; }

PermissionAuthority page_authority() {
    return PermissionAuthority(permission_manifests(),
                               std::move(resolve_capability(permission_manifests(), page_capability())).value());
}

}  // namespace

TEST(Permissions, CataloguesHoldEveryPluginCommandTwice) {
    auto manifests = permission_manifests();
    EXPECT_EQ(manifests.size(), 13u);
    size_t total = 0;
    std::map<std::string, size_t> per;
    for (const auto& m : manifests) {
        total += m.permissions.size();
        per[m.name] = m.permissions.size();
        for (const auto& [name, entry] : m.permissions) {
            if (name.starts_with("allow-") && name != "allow-default-urls") {
                EXPECT_EQ(entry.allowed.size(), 1u) << name;
                EXPECT_TRUE(entry.denied.empty()) << name;
                EXPECT_TRUE(m.permissions.count("deny-" + name.substr(6))) << name;
            }
        }
    }
    EXPECT_EQ(total, 351u);
    EXPECT_EQ(per["core:window"], 156u);
    EXPECT_EQ(per["core:webview"], 36u);
    EXPECT_EQ(per["core:app"], 30u);
    EXPECT_EQ(per["opener"], 7u);
    EXPECT_EQ(per["global-shortcut"], 10u);
}

TEST(Permissions, TheDefaultSetsResolveTo98LocalGrantsForMain) {
    auto resolved = resolve_capability(permission_manifests(), default_capability());
    ASSERT_TRUE(resolved.ok()) << resolved.error();
    EXPECT_EQ(resolved->allowed.size(), 98u);
    EXPECT_TRUE(resolved->denied.empty());
    std::map<std::string, int> per_plugin;
    for (const auto& [name, grants] : resolved->allowed) {
        ASSERT_EQ(grants.size(), 1u) << name;
        EXPECT_TRUE(grants[0].local);
        EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"});
        per_plugin[name.substr(7, name.find('|') - 7)]++;
    }
    std::map<std::string, int> expected = {{"app", 8},     {"event", 4},   {"image", 5},     {"menu", 22},
                                           {"opener", 2},  {"path", 8},    {"resources", 1}, {"tray", 12},
                                           {"updater", 4}, {"webview", 4}, {"window", 28}};
    EXPECT_EQ(per_plugin, expected);
    EXPECT_TRUE(resolved->allowed.count("plugin:window|title"));
    EXPECT_FALSE(resolved->allowed.count("plugin:window|set_title"));
    ASSERT_TRUE(resolved->global_scopes.count("opener"));
    EXPECT_EQ(resolved->global_scopes["opener"].allow.size(), 4u);
    EXPECT_FALSE(resolved->has_app_manifest);
}

TEST(Permissions, ThePageIsGrantedOnlyWhatItCalls) {
    auto resolved = resolve_capability(permission_manifests(), page_capability());
    ASSERT_TRUE(resolved.ok()) << resolved.error();
    std::vector<std::string> names;
    for (const auto& [name, grants] : resolved->allowed) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"plugin:event|listen", "plugin:event|unlisten", "plugin:opener|open_url",
                                               "plugin:updater|check", "plugin:updater|download_and_install"}));
    ASSERT_TRUE(resolved->global_scopes.count("opener"));
    EXPECT_TRUE(resolved->denied.empty());
}

TEST(Permissions, AResolvedCapabilityNamesOnlyKnownPermissions) {
    EXPECT_FALSE(resolve_capability(permission_manifests(), Capability{"x", {"main"}, {"core:window:allow-fly"}}).ok());
    EXPECT_FALSE(resolve_capability(permission_manifests(), Capability{"x", {"main"}, {"nosuch:default"}}).ok());
    EXPECT_FALSE(resolve_capability(permission_manifests(), Capability{"x", {"main"}, {"default"}}).ok());
}

TEST(AccessDecision, Table) {
    PermissionAuthority authority = page_authority();
    CallOrigin remote{false, "https://example.com/", "main", "main"};
    CallOrigin other_window{true, "quillary://app/index.html", "settings", "settings"};
    struct Case {
        const char* command;
        CallOrigin origin;
        bool allowed;
    } cases[] = {
        {"plugin:event|listen", local_main(), true},
        {"plugin:event|unlisten", local_main(), true},
        {"plugin:opener|open_url", local_main(), true},
        {"plugin:updater|check", local_main(), true},
        {"plugin:updater|download_and_install", local_main(), true},
        // Granted by the default sets but not used by the page, so refused.
        {"plugin:window|title", local_main(), false},
        {"plugin:updater|download", local_main(), false},
        {"plugin:opener|reveal_item_in_dir", local_main(), false},
        {"plugin:event|emit", local_main(), false},
        // Never granted.
        {"plugin:window|set_title", local_main(), false},
        {"plugin:window|close", local_main(), false},
        {"plugin:webview|create_webview_window", local_main(), false},
        {"plugin:opener|open_path", local_main(), false},
        {"plugin:global-shortcut|register", local_main(), false},
        {"plugin:global-shortcut|unregister_all", local_main(), false},
        {"plugin:nosuch|thing", local_main(), false},
        {"plugin:Event|listen", local_main(), false},
        {"plugin:event|Listen", local_main(), false},
        {"plugin:event|listen ", local_main(), false},
        {"plugin:", local_main(), false},
        // Other windows and other pages.
        {"plugin:event|listen", other_window, false},
        {"plugin:event|listen", remote, false},
        // The program's own commands: every one for the program's own pages, none for others.
        {"list_notes", local_main(), true},
        {"no_such_command", local_main(), true},
        {"list_notes", other_window, true},
        {"list_notes", remote, false},
    };
    for (const auto& c : cases) {
        Status s = authority.check(c.command, c.origin);
        EXPECT_EQ(s.ok(), c.allowed) << c.command << " from " << c.origin.url << " in " << c.origin.window;
        if (!s.ok()) {
            EXPECT_EQ(s.error(), std::string("Command ") + c.command + " not allowed by ACL");
        }
    }
}

TEST(AccessDecision, ADenialWinsOverAGrant) {
    auto resolved =
        std::move(resolve_capability(permission_manifests(),
                                     Capability{"x", {"main"}, {"core:event:allow-listen", "core:event:deny-listen"}}))
            .value();
    PermissionAuthority authority(permission_manifests(), resolved);
    EXPECT_FALSE(authority.check("plugin:event|listen", local_main()).ok());
}

TEST(WindowPattern, GlobMatching) {
    struct Case {
        const char* pattern;
        const char* label;
        bool match;
    } cases[] = {
        {"main", "main", true},  {"main", "Main", false}, {"main", "main2", false},   {"main", "", false},
        {"*", "anything", true}, {"*", "", true},         {"ma*", "main", true},      {"*in", "main", true},
        {"m?in", "main", true},  {"m?in", "min", false},  {"a*b*c", "axxbyyc", true}, {"a*b*c", "axxbyy", false},
    };
    for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.label), c.match) << c.pattern << " / " << c.label;
}

TEST(OpenerScope, OnlyWebMailAndPhoneAddresses) {
    PermissionAuthority authority = page_authority();
    const Scope* scope = authority.global_scope("opener");
    ASSERT_NE(scope, nullptr);
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://example.com/privacy", true}, {"http://example.com", true},    {"https://", true},
        {"mailto:someone@example.com", true},  {"tel:+61400000000", true},      {"file:///etc/passwd", false},
        {"ftp://example.com/file", false},     {"javascript:alert(1)", false},  {"HTTPS://example.com", false},
        {"quillary://app/index.html", false},  {" https://example.com", false}, {"", false},
        {"https:/example.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(url_in_scope(c.url, *scope), c.allowed) << c.url;
    EXPECT_EQ(not_allowed_url_text("file:///x"), "Not allowed to open url file:///x");

    Scope with_deny = *scope;
    with_deny.deny.push_back(Json{{"url", "https://blocked.example/*"}});
    EXPECT_FALSE(url_in_scope("https://blocked.example/x", with_deny));
    EXPECT_TRUE(url_in_scope("https://fine.example/x", with_deny));
}
