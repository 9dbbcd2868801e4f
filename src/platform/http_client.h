#pragma once
// The program's one HTTP client (libcurl): the service's JSON posts, the speech resources'
// download and the updater's fetches. Every transfer has a client of its own; curl's
// process-wide set-up is done once before the first. Proxies come from the usual environment
// variables; the server's certificate and host name are always checked, against the system's
// store or a given CA file.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillary {

struct HttpAnswer {
    long status = 0;
    std::optional<std::string> content_type;  // the final answer's first Content-Type value
    std::string body;                         // the raw bytes
};

// Posts `json_body` to `url` with Content-Type application/json and, when `bearer_token` is
// given, an authorization header. Only an absolute http or https address is tried. Blocks until
// the server or the network ends the exchange: there is no time-out. Redirects are followed up
// to ten in a row; no user agent, no cookies. A failure is Fault::SendFailed or
// Fault::ReadFailed, with the client's description.
Result<HttpAnswer> http_post_json(const std::string& url, std::string_view json_body,
                                  std::optional<std::string_view> bearer_token);

struct HttpGetOptions {
    bool https_only = false;  // the address and every redirect
    std::string ca_file;      // empty: the system's trust store
    uint64_t max_bytes = 0;   // the most body bytes taken; 0 for no limit
    long max_redirects = 10;
    long connect_timeout_seconds = 0;  // 0: the client's default
    long stall_timeout_seconds = 0;    // given up when slower than 1 byte/s this long; 0: never
    std::string user_agent;            // empty: none
};

struct HttpSink {
    // Once, when a 2xx answer's head has arrived: the announced length, when there is one.
    std::function<void(std::optional<uint64_t>)> started;
    // Each piece of a 2xx body; a failure ends the transfer with that failure (Refused).
    std::function<Status(std::string_view)> chunk;
};

// GET `url`, handing the body of a 2xx answer to `sink` and answering the final status; the
// body of any other answer is read and dropped. A body over the cap fails Refused with "the
// download is larger than <n> bytes"; a transport failure fails SendFailed with the client's
// text.
Result<long> http_get(const std::string& url, const HttpGetOptions& options, const HttpSink& sink);

}  // namespace quillary
