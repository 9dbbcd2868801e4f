#pragma once
// One JSON POST over HTTP(S) with libcurl, on a client made for this call alone.

#include <optional>
#include <string>
#include <string_view>

namespace quillary {

struct HttpAnswer {
    long status = 0;
    std::optional<std::string> content_type;  // the final answer's first Content-Type value
    std::string body;                         // the raw bytes
};

struct HttpOutcome {
    enum class Stage {
        Answered,    // `answer` holds the whole answer
        SendFailed,  // no answer arrived: bad address, name, connection, TLS, redirects
        ReadFailed,  // the answer's head arrived but its body could not be read
    };
    Stage stage = Stage::SendFailed;
    std::string description;  // the client's description of the failure
    HttpAnswer answer;
};

// Posts `json_body` to `url` with Content-Type application/json and, when `bearer_token` is
// given, an authorization header. Blocks until the server or the network ends the exchange:
// there is no time-out. Redirects are followed up to ten in a row; proxies come from the usual
// environment variables and certificates from the system's store; no user agent, no cookies.
HttpOutcome http_post_json(const std::string& url, std::string_view json_body,
                           std::optional<std::string_view> bearer_token);

}  // namespace quillary
