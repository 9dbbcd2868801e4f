#pragma once
// The window system on GTK 3 and WebKitGTK 4.1: window "main" with its web view, the page's
// origin served from the asset table, the script bridge, and the GTK main loop.

#include "framework/app.h"

namespace quillary {

class GtkWindowSystem final : public WindowSystem {
public:
    Status run(AppBuilder builder, AppContext context) override;
};

}  // namespace quillary
