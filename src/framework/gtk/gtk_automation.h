#pragma once
// Lets a WebDriver session (WebKitWebDriver) drive the one window: started only with the
// program's --automation flag.

#include <webkit2/webkit2.h>

#include "config/app_context.h"

namespace quillary {

// A session that starts on `context` is told the program's name and version and is given the
// view `*view` holds as its browsing context. `app` and `view` must outlive the context.
void allow_automation(WebKitWebContext* context, const AppContext& app, WebKitWebView* const* view);

}  // namespace quillary
