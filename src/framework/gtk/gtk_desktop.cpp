#include "framework/gtk/gtk_desktop.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quillary {
namespace {

// A GPU's render node that this process may open.
bool can_open_render_node() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().rfind("renderD", 0) != 0) continue;
        int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) continue;
        ::close(fd);
        return true;
    }
    return false;
}

bool g_without_compositing = false;

}  // namespace

void choose_page_painting() {
    if (can_open_render_node()) return;
    // Not overwritten: a setting of the user's own stays.
    ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
    g_without_compositing = std::getenv("WEBKIT_FORCE_COMPOSITING_MODE") == nullptr;
}

bool page_drawn_without_compositing() { return g_without_compositing; }

}  // namespace quillary
