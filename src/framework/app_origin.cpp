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
    switch (kind) {
    case NavigationKind::NewWindow:
        return false;
    case NavigationKind::Frame:
        if (uri == "about:blank" || uri == "about:srcdoc") return true;
        [[fallthrough]];
    case NavigationKind::TopLevel:
        // A blob made by the page itself carries the page's origin (downloads of exports).
        if (uri.substr(0, 5) == "blob:") return is_app_url(uri.substr(5));
        return is_app_url(uri);
    }
    return false;
}

}  // namespace quillary
