#pragma once
// The one routine through which every online feature reaches the maker's HTTP API.

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace quillary {

inline constexpr std::string_view kNotSignedIn = "Not signed in.";
inline constexpr std::string_view kApiPrefix = "/api/v1/quillary";
// Scheme and host of the maker's API; a base in "auth.json" or QUILLARY_API_BASE replaces it.
inline constexpr std::string_view kBuiltInApiBase = "https://api.lumenfold.com";

enum class Auth {
    Anonymous,  // the two sign-in calls: no token, never answered by the demo
    Bearer,     // every other call: the active account's token and organisation
};

// api_base of "auth.json" when set, else QUILLARY_API_BASE when set (even empty), else the
// built-in base. Never fails.
std::string resolve_api_base();

// Posts `body` to the service's `path` (e.g. "/ai/fuse") and answers the JSON of a 2xx answer,
// or one error text. In the demo mode a Bearer call is answered by the demo responder instead.
// Blocks until the service or the network ends the exchange, so call it from a task of the
// shared pool (an Async command body), never from the main thread.
Result<Json> api_call(std::string_view path, Json body, Auth auth);

// "404 Not Found"; a code without a standard phrase gets "<unknown status code>".
std::string status_line_text(long code);

}  // namespace quillary
