#pragma once
// The page's content-security-policy violations, logged on stderr one line each.

#include <webkit2/webkit2.h>

namespace quillary {

// Registers the report handler on `content` in the bridge's world and logs what it hears while
// `*view` shows the program's own page. `view` must outlive `content`.
void log_policy_reports(WebKitUserContentManager* content, WebKitWebView* const* view);

}  // namespace quillary
