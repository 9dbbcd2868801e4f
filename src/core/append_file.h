#pragma once
// Files that only grow: a recording's spool is written by appending and read back after a crash
// by position. Creation is exclusive and private (0600), since a spool holds the user's voice.

#include <cstdint>
#include <span>
#include <string>

#include "core/fs.h"
#include "core/result.h"

namespace quillary {

class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Creates `path`, failing when it exists; mode 0600.
    static Result<AppendFile> create(const fs::path& path);
    // Opens an existing file for reading only.
    static Result<AppendFile> open_for_reading(const fs::path& path);

    bool is_open() const { return m_fd >= 0; }
    // Appends every byte; the failure is the system text (ENOSPC reads "No space left on device").
    Status append(std::span<const uint8_t> bytes);
    // Pushes what was appended to the disk, so that a power cut keeps it too.
    Status sync();
    // Reads up to `out.size()` bytes at `offset`; answers how many were read.
    Result<size_t> read_at(uint64_t offset, std::span<uint8_t> out) const;
    Result<uint64_t> size() const;
    void close();

private:
    explicit AppendFile(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

// Creates the folder (and its parents) readable by this user only.
Status create_private_dirs(const fs::path& path);

}  // namespace quillary
