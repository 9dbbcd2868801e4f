#pragma once
// The script the framework puts into the program's own pages at document start: the page's
// side of the bridge, window.__QUILLARY_IPC__.

#include <string>

namespace quillary {

// The name of the script message handler the bridge listens on.
inline constexpr const char* kBridgeHandlerName = "quillary";

std::string bridge_page_script();

}  // namespace quillary
