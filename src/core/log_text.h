#pragma once
// Text from outside the program (a page, a file, a peer) put into a diagnostic line.

#include <string>
#include <string_view>

namespace quillary {

// `text` with every control character written as an escape, so that it cannot end the line, start
// another one or steer the terminal: "\n", "\r", "\t", "\xNN" for the other C0 controls and
// DEL, "\u00NN" for the C1 controls and "\u2028"/"\u2029" for the line and paragraph separators.
// A backslash is doubled so that an escape in the line always means one of these.
std::string log_escaped(std::string_view text);

}  // namespace quillary
