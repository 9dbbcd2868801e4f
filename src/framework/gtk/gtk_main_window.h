#pragma once
// Window "main" as its configuration describes it, and the web view it holds.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/app_config.h"
#include "config/app_context.h"

namespace quillary {

// The icon every window of the program shows; nothing when the build has none.
void set_default_window_icon(const IconImage& icon);

// The page's web view on `context` with `content`; `automation` lets a WebDriver session drive it.
WebKitWebView* make_page_view(WebKitWebContext* context, WebKitUserContentManager* content, bool automation);

// A top-level window with the configured title, size, size limits, decorations and placement,
// holding `view`; not yet shown.
GtkWindow* make_main_window(const WindowConfig& config, GtkWidget* view);

// Shows the window as configured: maximised, full screen, visible, focused.
void show_main_window_as_configured(GtkWindow* window, GtkWidget* view, const WindowConfig& config);

}  // namespace quillary
