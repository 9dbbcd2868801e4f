/*
 * Assembles the application context from the compiled-in configuration and the embedded resources.
 * The configuration comes first, as the package's name and version are taken from it. A version
 * that does not parse throws, so no partly filled context is returned.
 */
#include "config/app_context.h"

#include <stdexcept>

namespace quillary {

AppContext build_app_context(EmbeddedResources resources) {
    AppContext ctx;
    ctx.config = build_app_config();
    ctx.assets = std::make_shared<const AssetStore>(resources.assets);

    auto version = parse_semver(ctx.config.version);
    if (!version.ok()) throw std::runtime_error(version.error());
    ctx.package = PackageInfo{ctx.config.display_name, std::move(version).value(), "you", "A desktop app", "app"};

    ctx.authority = std::make_shared<const PermissionAuthority>(page_permissions());

    ctx.default_window_icon = resources.default_window_icon;
    return ctx;
}

AppContext context_thread_main(EmbeddedResources resources) { return build_app_context(resources); }

}  // namespace quillary
