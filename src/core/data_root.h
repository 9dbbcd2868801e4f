#pragma once
// The folder every stored file of the program lives under.

#include <filesystem>

namespace quillary {

// "lf-quillary" under APPDATA, else HOME, else the working directory (a variable that is not
// UTF-8 counts as unset); created on every call. Never fails: a folder that cannot be created
// makes the later read or write in it fail with its own text.
std::filesystem::path data_root();

}  // namespace quillary
