// The page's permissions: the table of grants, the access decision and the opener's URL scope.

#include <gtest/gtest.h>

#include <map>

#include "config/permissions.h"

using namespace quillary;

namespace {

// Both labels are "main", the window that the page's grants name, so a row with this origin can be
// refused only on account of its command.
CallOrigin local_main() { return CallOrigin{true, "quillary://app/index.html", "main", "main"}; }

// Each call builds an authority from a fresh set of permissions, so a test that alters its own set
// leaves the others as they are.
PermissionAuthority page_authority() { return PermissionAuthority(page_permissions()); }

}  // namespace

// The names are gathered in the order the table is walked and compared as one list, so an extra,
// missing or misplaced name fails. A newly granted command goes into the expected list at its
// alphabetical place.
TEST(Permissions, ThePageIsGrantedOnlyWhatItCalls) {
    FrontendPermissions resolved = page_permissions();
    std::vector<std::string> names;
    for (const auto& [name, grants] : resolved.allowed) {
        names.push_back(name);
        // Stops the test unless there is exactly one grant, because the checks below index
        // grants[0], which an empty list does not have.
        ASSERT_EQ(grants.size(), 1u) << name;
        EXPECT_TRUE(grants[0].local) << name;
        EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"}) << name;
        EXPECT_TRUE(grants[0].webviews.empty()) << name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"plugin:event|listen", "plugin:event|unlisten", "plugin:opener|open_url",
                                               "plugin:updater|check", "plugin:updater|download_and_install"}));
    // The count comes first because a map's operator[] would add an empty scope for an absent key.
    ASSERT_TRUE(resolved.global_scopes.count("opener"));
    EXPECT_EQ(resolved.global_scopes["opener"].allow.size(), 4u);
    EXPECT_TRUE(resolved.global_scopes["opener"].deny.empty());
    EXPECT_TRUE(resolved.denied.empty());
    // The rows of the decision table where the program's own commands pass without a grant are run
    // with this flag false.
    EXPECT_FALSE(resolved.has_app_manifest);
}

// Two rules meet here. A "plugin:" command needs a grant for its exact name and for the calling
// window; any other command needs only a local origin. So from the "settings" window "list_notes"
// passes while "plugin:event|listen" is refused.
TEST(AccessDecision, Table) {
    PermissionAuthority authority = page_authority();
    CallOrigin remote{false, "https://example.com/", "main", "main"};
    // Local like the page, so only its labels can cause a refusal; the remote origin above has the
    // page's labels, so only its being remote can.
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
        // Close to what the page calls (a query, a neighbour of a granted command), yet not granted.
        {"plugin:window|title", local_main(), false},
        {"plugin:updater|download", local_main(), false},
        {"plugin:opener|reveal_item_in_dir", local_main(), false},
        {"plugin:event|emit", local_main(), false},
        // Commands that act on windows, files or keys, unknown plugins, and near misses of a granted name.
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
        // The message repeats the command as it was given: the row with a trailing space expects
        // two spaces before "not".
        if (!s.ok()) {
            EXPECT_EQ(s.error(), std::string("Command ") + c.command + " not allowed by ACL");
        }
    }
}

TEST(AccessDecision, ADenialWinsOverAGrant) {
    FrontendPermissions resolved = page_permissions();
    // The denial covers the same window as the grant, which stays in place, so both apply to this
    // call and the refusal shows which one wins. It has to be entered before the set is moved into
    // the authority.
    resolved.denied["plugin:event|listen"] = {CommandGrant{true, "", {"main"}, {}}};
    PermissionAuthority authority(std::move(resolved));
    EXPECT_FALSE(authority.check("plugin:event|listen", local_main()).ok());
}

// The pattern must cover the whole label, with case respected. "*" takes any run, even an empty
// one, and "?" takes exactly one character. In "a*b*c" against "axxbyyc" the stars take "xx" and
// "yy"; "axxbyy" fails because nothing is left for the final "c". "m?in" fails on "min" because
// "?" uses up the "i".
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

    // A copy, so that the added denial does not touch the authority's own scope.
    Scope with_deny = *scope;
    with_deny.deny.push_back(Json{{"url", "https://blocked.example/*"}});
    // This address matches both the general https permission and the denial, and the denial
    // decides. The next line shows that other https addresses still pass.
    EXPECT_FALSE(url_in_scope("https://blocked.example/x", with_deny));
    EXPECT_TRUE(url_in_scope("https://fine.example/x", with_deny));
}
