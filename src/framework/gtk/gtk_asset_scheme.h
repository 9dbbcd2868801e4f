#pragma once
// Answers the web view's requests for the page's own origin from the asset table, and the
// page's fetches of the answers kept for it.

#include <webkit2/webkit2.h>

#include <string>

#include "config/asset_table.h"
#include "framework/answer_store.h"

namespace quillary {

struct AssetScheme {
    const AssetStore* assets;
    std::string content_policy;
    AnswerStore* answers = nullptr;  // the answers the page fetches, under kAnswerPath
};

// Registers the scheme on `context`; `scheme` must outlive it.
void register_asset_scheme(WebKitWebContext* context, AssetScheme* scheme);

}  // namespace quillary
