#pragma once
// Downloads for the updater through the one HTTP client: https only (also after a redirect), with
// the server's certificate and host name checked against the system's trust store or a given
// CA file.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/http_client.h"

namespace quillary {

struct FetchOptions {
    std::string ca_file;  // empty: the system's trust store
    uint64_t max_bytes = 0;
    long connect_timeout_seconds = 30;
    // A transfer that moves fewer than 1 byte/s for this long is given up.
    long stall_timeout_seconds = 60;
};

// Once, when the answer's head has arrived, `started` with the announced length; then each
// piece of the body to `chunk`, whose failure ends the transfer with that failure.
using FetchSink = HttpSink;

struct FetchResult {
    long status = 0;
};

extern const char* const kHttpsOnlyText;

// True when `url` begins with "https://" (letter case of the scheme ignored).
bool is_https_url(std::string_view url);

// GET `url`, handing the body of a 2xx answer to `sink`. Other statuses are answered as the
// result without their body; transport failures (refused scheme, untrusted certificate) fail.
Result<FetchResult> https_get(const std::string& url, const FetchOptions& options, const FetchSink& sink);

}  // namespace quillary
