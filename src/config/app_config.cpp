#include "config/app_config.h"

#include <stdexcept>

#include "config/semver.h"
#include "config/updater_settings.h"

namespace quillary {

// Scripts only from the program's own origin (the table's hashes are added per page), no
// plugins, no <base> rewriting, no form posts, no framing. The editor needs inline styles; the
// in-page speech library needs WebAssembly compilation and workers made from blobs. Notes embed
// pictures, audio and video by web address, so those may come from any https address; nothing
// else may (the page talks to the native side only, so connections stay at home).
const char* const kPageContentPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' https: data: blob:; font-src 'self' data:; connect-src 'self'; "
    "media-src 'self' https: data: blob:; "
    "worker-src 'self' blob:; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

namespace {

constexpr const char* kDisplayName = "Lumenfold Quillary";
constexpr const char* kVersion = "0.2.13";
constexpr const char* kIdentifier = "com.rowanmere.app";
constexpr const char* kDevServerUrl = "http://localhost:1420/";

// scheme "://" host [":" port] [path]; enough to keep the fixed address honest.
void check_url(const std::string& url) {
    auto sep = url.find("://");
    auto bad = [&](const std::string& why) { throw std::runtime_error("invalid URL \"" + url + "\": " + why); };
    if (sep == std::string::npos || sep == 0) bad("no scheme");
    for (size_t i = 0; i < sep; ++i) {
        char c = url[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) bad("bad scheme");
    }
    std::string rest = url.substr(sep + 3);
    std::string authority = rest.substr(0, rest.find('/'));
    std::string host = authority.substr(0, authority.rfind(':'));
    if (host.empty()) bad("empty host");
    if (auto colon = authority.rfind(':'); colon != std::string::npos) {
        std::string port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(port) > 65535)
            bad("invalid port number");
    }
}

}  // namespace

AppConfig build_app_config() {
    AppConfig c;
    c.display_name = kDisplayName;
    c.version = kVersion;
    c.identifier = kIdentifier;

    check_url(kDevServerUrl);
    c.dev_server_url = kDevServerUrl;
    if (auto v = parse_semver(kVersion); !v.ok()) throw std::runtime_error(v.error());

    WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = kDisplayName;
    main.width = 1320;
    main.height = 800;
    main.min_width = 1000;
    main.min_height = 600;
    c.windows.push_back(main);

    c.security.content_policy = kPageContentPolicy;
    c.frontend_folder = "../dist";
    c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
    c.plugins["updater"] = updater_plugin_settings();
    return c;
}

}  // namespace quillary
