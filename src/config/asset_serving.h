#pragma once
// How the page's own URLs are answered from the asset table. Pure, so that the rules can be
// checked without a web view; the GTK backend only copies the answer into a response.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/asset_table.h"

namespace quillary {

struct ServedAsset {
    int status = 200;  // 200, or 404 for a file that is not there
    std::string content_type;
    std::string body;
    std::string table_path;  // the entry served ("" for a 404)
    std::vector<std::pair<std::string, std::string>> headers;
};

// The request path made a table path: one trailing "/" removed, percent-decoded (bytes that are
// not UTF-8 become U+FFFD), one leading "/" removed, "" meaning "index.html", "/" put back.
std::string request_table_path(std::string_view url_path);

// The content type of a table path by its extension.
std::string_view content_type_for(std::string_view table_path);

// The policy with the hashes added to its script-src directive (one is added when it has none).
std::string with_script_hashes(std::string_view policy, std::span<const std::string_view> hashes);

// Answers a request for `url_path` (the path part of the URL; a query or fragment is ignored).
// The file itself, else the path + ".html", else the path + "/index.html"; else, for a path
// whose last segment has no extension and that is not under "/assets/", the page
// "/index.html" (the front end's own routes); anything else is 404, so that a missing script
// or font never arrives as a page. `content_policy`, when not empty, is sent with every page.
ServedAsset serve_app_path(const AssetStore& assets, std::string_view url_path, std::string_view content_policy);

}  // namespace quillary
