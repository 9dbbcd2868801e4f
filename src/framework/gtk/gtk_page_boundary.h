#pragma once
// What the web view may show: only the program's own pages, at the top level only, and never in
// a new window.

#include <webkit2/webkit2.h>

namespace quillary {

// Refuses, on `view`, every navigation and every document that app_origin.h does not allow, with
// one "[window] refused …" line each; a refused navigation leaves the page where it was.
void keep_page_in_bounds(WebKitWebView* view);

}  // namespace quillary
