#pragma once
// The application context: everything compiled into the program that the framework needs to
// build the application — the configuration, the package information, the default window icon,
// the page's permissions and the embedded front end. Built once per process, at start-up, on a
// thread of its own; immutable afterwards.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "config/app_config.h"
#include "config/asset_table.h"
#include "config/permissions.h"
#include "config/semver.h"

namespace quillary {

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string crate_name;
};

// Straight (not premultiplied) RGBA, rows top to bottom.
struct IconImage {
    std::span<const uint8_t> rgba;
    uint32_t width = 0;
    uint32_t height = 0;
};

// What the build compiles into the program besides code: the front end and the icon.
struct EmbeddedResources {
    EmbeddedAssetTable assets;
    IconImage default_window_icon;
};

struct AppContext {
    AppConfig config;
    PackageInfo package;
    IconImage default_window_icon;
    std::shared_ptr<const PermissionAuthority> authority;
    std::shared_ptr<const AssetStore> assets;
};

// Throws std::runtime_error when one of the fixed texts does not parse.
AppContext build_app_context(EmbeddedResources resources);

// The body of the configuration thread.
AppContext context_thread_main(EmbeddedResources resources);

}  // namespace quillary
