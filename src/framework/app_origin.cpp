/*
 * Builds addresses under the program's own origin and takes them apart again by plain text
 * comparison, with no decoding or case folding.
 */
#include "framework/app_origin.h"

namespace quillary {

std::string app_url(std::string_view page) { return std::string(kAppOrigin) + "/" + std::string(page); }

bool is_app_url(std::string_view uri) {
    if (uri.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
    if (uri.size() == kAppOrigin.size()) return true;
    char next = uri[kAppOrigin.size()];
    return next == '/' || next == '?' || next == '#';
}

std::string app_url_path(std::string_view uri) {
    if (!is_app_url(uri)) return "/";
    std::string_view rest = uri.substr(kAppOrigin.size());
    auto cut = rest.find_first_of("?#");
    if (cut != std::string_view::npos) rest = rest.substr(0, cut);
    return rest.empty() ? "/" : std::string(rest);
}

bool navigation_allowed(std::string_view uri, NavigationKind kind) {
    return kind == NavigationKind::Navigation && is_app_url(uri);
}

bool document_allowed(std::string_view uri, DocumentFrame frame) {
    return frame == DocumentFrame::Top && is_app_url(uri);
}

}  // namespace quillary
