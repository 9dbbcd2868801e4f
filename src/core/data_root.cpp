#include "core/data_root.h"

#include <cstdlib>

#include "core/fs.h"
#include "core/text.h"

namespace quillary {
namespace {

constexpr const char* kRootName = "lf-quillary";

const char* env_text(const char* name) {
    const char* v = std::getenv(name);
    if (v && !is_valid_utf8(v)) return nullptr;
    return v;
}

}  // namespace

std::filesystem::path data_root() {
    const char* base = env_text("APPDATA");
    if (!base) base = env_text("HOME");
    std::filesystem::path root =
        base ? std::filesystem::path(base) / kRootName : std::filesystem::path(".") / kRootName;
    // Call notes, contacts and tokens are the user's alone; a root left open by an older
    // version is closed.
    (void)create_private_dir(root);
    return root;
}

}  // namespace quillary
