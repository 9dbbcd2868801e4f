/*
 * Turns a request path into a response from the asset table. The path is first normalised to a
 * table key, then a short list of candidate keys is tried in order, and the first one that yields
 * a body decides the content type and, for HTML, the policy header. That header is the caller's
 * policy with the script hashes of the page actually served merged in. Nothing is kept between
 * calls.
 */
#include "config/asset_serving.h"

#include "core/text.h"

namespace quillary {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An escape that is cut short or has a non-hex digit is kept literally: "%41" gives "A", while
// "%4" and "%zz" come out unchanged.
std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size()) {
            int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(in[i]);
    }
    // Repaired only after the whole string is decoded, because one character may be spread over
    // several escapes, as in "%C3%A9".
    return to_valid_utf8(out);
}

// Looks only at the last segment, so the dot in "/v1.2/about" gives no extension. "app.min.js"
// gives "js", and a name ending in a dot gives "".
std::string_view extension_of(std::string_view path) {
    auto slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = last.rfind('.');
    if (dot == std::string_view::npos) return {};
    return last.substr(dot + 1);
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string with_script_hashes(std::string_view policy, std::span<const std::string_view> hashes) {
    std::string out;
    bool added = false;
    size_t start = 0;
    // The bound is inclusive so that an empty policy still makes one pass; the last directive sets
    // start past the end, which stops the loop.
    while (start <= policy.size()) {
        size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::string_view directive = policy.substr(start, end - start);
        while (!directive.empty() && directive.front() == ' ') directive.remove_prefix(1);
        while (!directive.empty() && directive.back() == ' ') directive.remove_suffix(1);
        if (!directive.empty()) {
            if (!out.empty()) out += "; ";
            out += directive;
            // The trailing space in the prefix keeps longer names such as "script-src-elem" from
            // matching. Only the first match gets the hashes, since browsers ignore a repeated
            // directive.
            if (!added && (directive == "script-src" || starts_with(directive, "script-src "))) {
                for (auto h : hashes) {
                    out += ' ';
                    out += h;
                }
                added = true;
            }
        }
        start = end + 1;
    }
    if (!added && !hashes.empty()) {
        // Without a script-src of its own the policy falls back to default-src for scripts; the
        // hashes then get a directive that keeps that fallback's 'self'.
        if (!out.empty()) out += "; ";
        out += "script-src 'self'";
        for (auto h : hashes) {
            out += ' ';
            out += h;
        }
    }
    return out;
}

// The query is cut before decoding, so an escaped "%3F" stays part of the file name. "/docs/?q=1"
// becomes "/docs", and "/" becomes "/index.html".
std::string request_table_path(std::string_view url_path) {
    auto cut = url_path.find_first_of("?#");
    if (cut != std::string_view::npos) url_path = url_path.substr(0, cut);
    if (!url_path.empty() && url_path.back() == '/') url_path.remove_suffix(1);
    std::string decoded = percent_decode(url_path);
    if (!decoded.empty() && decoded[0] == '/') decoded.erase(0, 1);
    if (decoded.empty()) decoded = "index.html";
    return "/" + decoded;
}

std::string_view content_type_for(std::string_view table_path) {
    std::string_view ext = extension_of(table_path);
    struct Type {
        std::string_view ext, type;
    };
    static constexpr Type kTypes[] = {
        {"html", "text/html"},        {"js", "text/javascript"},    {"css", "text/css"},
        {"json", "application/json"}, {"wasm", "application/wasm"}, {"png", "image/png"},
        {"svg", "image/svg+xml"},     {"woff", "font/woff"},        {"woff2", "font/woff2"},
    };
    for (const auto& t : kTypes) {
        if (t.ext == ext) return t.type;
    }
    return "application/octet-stream";
}

ServedAsset serve_app_path(const AssetStore& assets, std::string_view url_path, std::string_view content_policy) {
    const std::string path = request_table_path(url_path);
    // Order matters: an exact file wins over "path.html", and that over a folder's index.
    std::vector<std::string> candidates{path, path + ".html", path + "/index.html"};
    // "/settings" may fall back to the front page, but "/logo.png" and "/assets/x" may not.
    const bool page_route = extension_of(path).empty() && !starts_with(path, "/assets/") && path != "/assets";
    if (page_route) candidates.emplace_back("/index.html");

    ServedAsset out;
    for (const auto& candidate : candidates) {
        auto body = assets.get_asset(candidate);
        // An entry that fails to decode looks the same as a missing one here, so the next
        // candidate is tried.
        if (!body) continue;
        out.table_path = candidate;
        out.body = std::move(*body);
        out.content_type = std::string(content_type_for(candidate));
        if (out.content_type == "text/html" && !content_policy.empty()) {
            // Asked for the candidate, not the requested path, so a route answered by
            // "/index.html" carries that page's own inline hashes.
            auto hashes = assets.script_hashes_for(candidate);
            out.headers.emplace_back("Content-Security-Policy", with_script_hashes(content_policy, hashes));
        }
        return out;
    }
    out.status = 404;
    out.content_type = "text/plain";
    out.body = "Not found";
    return out;
}

}  // namespace quillary
