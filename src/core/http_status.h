#pragma once
// The standard reason phrase of an HTTP status code, for the texts that report a failed exchange
// the way HTTP clients word them ("404 Not Found").

#include <string_view>

namespace quillary {

// "<unknown status code>" for a code without a registered phrase.
std::string_view http_reason_phrase(long code);

}  // namespace quillary
