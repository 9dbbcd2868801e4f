#include "framework/updater/https_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/curl_global.h"

namespace quillary {

const char* const kHttpsOnlyText = "updates are fetched over https only, not from ";

namespace {

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

struct Transfer {
    const FetchOptions* options;
    const FetchSink* sink;
    CURL* curl;
    bool head_seen = false;
    bool ok_status = false;
    uint64_t received = 0;
    std::optional<std::string> refusal; // why the body was refused
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (!t->head_seen) {
        t->head_seen = true;
        long status = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
        t->ok_status = status >= 200 && status < 300;
        if (t->ok_status && t->sink->started) {
            curl_off_t length = -1;
            curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length >= 0 && t->options->max_bytes && uint64_t(length) > t->options->max_bytes) {
                t->refusal =
                    "the download is larger than " + std::to_string(t->options->max_bytes) + " bytes";
                return 0;
            }
            t->sink->started(length >= 0 ? std::optional<uint64_t>(uint64_t(length)) : std::nullopt);
        }
    }
    // The body of an error answer is not wanted.
    if (!t->ok_status)
        return n;
    t->received += n;
    if (t->options->max_bytes && t->received > t->options->max_bytes) {
        t->refusal = "the download is larger than " + std::to_string(t->options->max_bytes) + " bytes";
        return 0;
    }
    if (t->sink->chunk) {
        Status s = t->sink->chunk(std::string_view(data, n));
        if (!s.ok()) {
            t->refusal = s.error();
            return 0;
        }
    }
    return n;
}

} // namespace

bool is_https_url(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != scheme[i])
            return false;
    }
    return true;
}

Result<FetchResult> https_get(const std::string& url, const FetchOptions& options, const FetchSink& sink) {
    if (!is_https_url(url))
        return fail(kHttpsOnlyText + url);
    init_curl_once();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return fail("the download could not be set up");
    CURL* h = curl.get();
    Transfer transfer{&options, &sink, h, false, false, 0, std::nullopt};
    char error[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    // Only https, also for redirects: an update is never fetched in the clear.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.stall_timeout_seconds);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Quillary-updater");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    CURLcode rc = curl_easy_perform(h);
    if (transfer.refusal)
        return fail(*transfer.refusal);
    if (rc != CURLE_OK) {
        std::string text = error[0] ? error : curl_easy_strerror(rc);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return fail("the download from " + url + " failed: " + text);
    }
    FetchResult out;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
    // An empty 2xx body never reached the write callback; its head still counts.
    if (!transfer.head_seen && out.status >= 200 && out.status < 300 && sink.started)
        sink.started(uint64_t(0));
    return out;
}

Result<std::string> https_get_text(const std::string& url, const FetchOptions& options) {
    std::string body;
    FetchSink sink{nullptr, [&body](std::string_view piece) {
                       body.append(piece);
                       return Status();
                   }};
    auto result = TRY(https_get(url, options, sink));
    if (result.status < 200 || result.status >= 300)
        return fail("the server answered " + std::to_string(result.status) + " for " + url);
    return body;
}

} // namespace quillary
