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

// WebKitGTK asks before any frame navigates without saying which frame it is, so one rule holds
// for the top level and for frames alike; a new window is asked for separately.
enum class NavigationKind { Navigation, NewWindow };

// Whether the web view may go to `uri`: only to the program's own pages, never to a blank,
// srcdoc, blob or data document nor anywhere else, and never in a new window (links to the web
// go to the browser through the opener). A refused navigation leaves the page where it was; a
// frame keeps its first, empty document.
bool navigation_allowed(std::string_view uri, NavigationKind kind);

// Which frame a document is about to be shown in.
enum class DocumentFrame { Top, Sub };

// Whether a document that arrived may be shown: the top level shows only the program's own
// pages, and no frame shows any page at all, so the program's pages are never framed, by
// themselves or by anyone else.
bool document_allowed(std::string_view uri, DocumentFrame frame);

}  // namespace quillary
