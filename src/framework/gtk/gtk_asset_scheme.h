#pragma once
// Answers the web view's requests for the page's own origin from the asset table.

#include <webkit2/webkit2.h>

#include <string>

#include "config/asset_table.h"

namespace quillary {

struct AssetScheme {
    const AssetStore* assets;
    std::string content_policy;
};

// Registers the scheme on `context`; `scheme` must outlive it.
void register_asset_scheme(WebKitWebContext* context, AssetScheme* scheme);

}  // namespace quillary
