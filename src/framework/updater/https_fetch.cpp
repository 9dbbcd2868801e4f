/*
 * Puts the updater's limits and its https rule on top of the shared HTTP client, checking the
 * scheme before any request is made and wording the failures afterwards.
 */
#include "framework/updater/https_fetch.h"

namespace quillary {

const char* const kHttpsOnlyText = "updates are fetched over https only, not from ";

bool is_https_url(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    return true;
}

Result<FetchResult> https_get(const std::string& url, const FetchOptions& options, const FetchSink& sink) {
    if (!is_https_url(url)) return fail(kHttpsOnlyText + url);
    HttpGetOptions get;
    // Only https, also for redirects: an update is never fetched in the clear.
    get.https_only = true;
    get.ca_file = options.ca_file;
    get.max_bytes = options.max_bytes;
    get.max_redirects = 5;
    get.connect_timeout_seconds = options.connect_timeout_seconds;
    get.stall_timeout_seconds = options.stall_timeout_seconds;
    get.user_agent = "Quillary-updater";
    auto status = http_get(url, get, sink);
    // A refusal is passed on as it came, so the caller can still tell it from a broken transfer;
    // other failures get the address put before their text.
    if (status.failed_with(Fault::Refused)) return std::move(status).failure();
    if (!status.ok()) return fail("the download from " + url + " failed: " + status.error());
    return FetchResult{*status};
}

}  // namespace quillary
