#include "core/data_root.h"

#include <cstdlib>
#include <system_error>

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
    std::filesystem::path root = base ? std::filesystem::path(base) / kRootName : std::filesystem::path(".") / kRootName;
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    return root;
}

}  // namespace quillary
