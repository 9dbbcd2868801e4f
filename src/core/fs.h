#pragma once
// File operations with the error texts the commands pass on to the user.

#include <cstdint>
#include <filesystem>
#include <optional>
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

// What tells one version of a file from another without reading it: device, inode, size and
// modification time in nanoseconds. Every atomic replace gives the file a new inode.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t mtime_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` (links followed); nothing when it cannot be looked at.
std::optional<FileIdentity> file_identity(const fs::path& path);

// A whole file with the identity of the very bytes read (taken from the open file, so a
// replace during the read cannot pair new bytes with an old identity).
struct IdentifiedFile {
    std::string bytes;
    FileIdentity identity;
};
Result<IdentifiedFile> read_file_identified(const fs::path& path);

// Replaces `path` atomically: the bytes go to a temporary name in the same folder (not ending
// in ".json"), are flushed to disk, and the temporary is renamed over the target. Readers see
// the old file or the new one, never part of one. `mode` applies to the new file: the user's
// alone unless a caller says otherwise. The first write into a folder in this process also
// removes the temporaries that writes cut short by a kill left there.
Status write_file_atomic(const fs::path& path, std::string_view bytes, unsigned mode = 0600);

// Whether a file name is a write_file_atomic temporary ("<name>.tmp-<pid>-<n>") whose process
// has ended, so that nobody will finish it.
bool is_stale_write_temporary(std::string_view name);
// Removes the stale temporaries of one folder; a folder that cannot be listed is left alone.
void remove_stale_write_temporaries(const fs::path& folder);

// Creates the folder and its parents, each missing one with mode 0700; succeeds when it exists
// already.
Status create_dirs(const fs::path& path);

// create_dirs, and a folder that exists already open to other users is narrowed to 0700.
Status create_private_dir(const fs::path& path);

bool is_missing(const std::error_code& ec);

}  // namespace quillary
