#pragma once
// File operations with the error texts the commands pass on to the user.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/result.h"

namespace quillary {

namespace fs = std::filesystem;

// The operating system's message for a failed file operation with its error code, e.g.
// "No such file or directory (os error 2)".
std::string system_text(const std::error_code& ec);
std::string system_text(int errno_value);

// Reads a whole file. The failure is the system text.
Result<std::string> read_file(const fs::path& path);

// Replaces `path` atomically: the bytes go to a temporary name in the same folder (not ending
// in ".json"), are flushed to disk, and the temporary is renamed over the target. Readers see
// the old file or the new one, never part of one. `mode` applies to the new file.
Status write_file_atomic(const fs::path& path, std::string_view bytes, unsigned mode = 0644);

// Creates the folder and its parents; succeeds when it exists already.
Status create_dirs(const fs::path& path);

bool is_missing(const std::error_code& ec);

}  // namespace quillary
