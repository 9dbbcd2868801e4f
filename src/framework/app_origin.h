#pragma once
// The page's origin: a scheme of the program's own with one fixed host. The web view keeps the
// page's local storage under scheme and host, so neither may ever change.

#include <string>
#include <string_view>

namespace quillary {

inline constexpr std::string_view kAppScheme = "quillary";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kAppOrigin = "quillary://app";

// "quillary://app/" + page ("index.html" gives the page's address).
std::string app_url(std::string_view page);

// True for an address of the program's own origin (scheme and host exactly, then "/", "?",
// "#" or the end).
bool is_app_url(std::string_view uri);

// The path part of an address of the program's origin ("/" when it has none).
std::string app_url_path(std::string_view uri);

enum class NavigationKind { TopLevel, Frame, NewWindow };

// Whether the web view may go to `uri`. Only the program's own pages are shown; frames may
// also hold blank documents; new windows are never opened (links to the web go to the browser
// through the opener).
bool navigation_allowed(std::string_view uri, NavigationKind kind);

}  // namespace quillary
