#pragma once
// The scripts the framework puts into the program's own pages at document start, in the top frame
// only. The page's side of the bridge, window.__QUILLARY_IPC__, lives in the page's own script
// world; the message handlers it talks to are registered in a script world of the bridge's own
// that only the top frame's bridge script runs in. No frame, and no document but the program's
// own top-level page, has a handler to post to: the two halves meet through events on the top
// document.

#include <string>
#include <string_view>

namespace quillary {

// The name of the script message handler the bridge listens on.
inline constexpr const char* kBridgeHandlerName = "quillary";
// The handler that hears of content-security-policy violations (no reply).
inline constexpr const char* kPolicyReportHandlerName = "quillary-csp";
// The script world that holds both handlers.
inline constexpr const char* kBridgeWorldName = "quillary-bridge";

// The page's half, in the page's own world: invoke(), and the callbacks events are delivered to.
std::string bridge_page_script();
// The bridge world's half: hands each request of the page's half to the handler and the answer
// back, and reports content-security-policy violations.
std::string bridge_world_script();

// The line logged for one violation report the page sent: "[csp] blocked …", with the page's
// texts escaped so that a report is always one line.
std::string policy_violation_line(std::string_view report);

}  // namespace quillary
