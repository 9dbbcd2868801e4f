#pragma once
// The script the framework puts into the program's own pages at document start: the page's
// side of the bridge, window.__QUILLARY_IPC__.

#include <string>
#include <string_view>

namespace quillary {

// The name of the script message handler the bridge listens on.
inline constexpr const char* kBridgeHandlerName = "quillary";
// The handler that hears of content-security-policy violations (no reply).
inline constexpr const char* kPolicyReportHandlerName = "quillary-csp";

std::string bridge_page_script();

// The line logged for one violation report the page sent: "[csp] blocked …".
std::string policy_violation_line(std::string_view report);

}  // namespace quillary
