#pragma once
// An open file that closes itself, with the reads and writes the archive and temporary-file code
// need, each failing with the system text.

#include <cstdint>
#include <span>
#include <string_view>

#include "core/fs.h"
#include "core/result.h"

namespace quillary {

// Reads the open file `fd` at `offset` until `out` is full or the file ends; answers how many
// bytes were read. Shared by every file type here that reads at an offset.
Result<size_t> read_at(int fd, uint64_t offset, std::span<uint8_t> out);
// The size of the open file `fd`.
Result<uint64_t> file_size(int fd);

class FileHandle {
public:
    FileHandle() = default;
    // Takes over `fd`, which the handle closes.
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Creates `path`, or empties the file there, for writing with mode 0600; a link at `path` is
    // refused rather than followed.
    static Result<FileHandle> create_for_writing(const fs::path& path);

    bool is_open() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // Writes every byte at the current position.
    Status write_all(std::string_view bytes) const;
    // Reads at `offset` until `out` is full or the file ends; answers how many bytes were read.
    Result<size_t> read_at(uint64_t offset, std::span<uint8_t> out) const;
    // The size of the open file.
    Result<uint64_t> size() const;
    // Moves the current position back to the start.
    Status rewind() const;
    // Sets the permission bits of the open file.
    Status set_mode(unsigned mode) const;
    // Closes the descriptor; closing a closed handle succeeds.
    Status close();

private:
    int m_fd = -1;
};

}  // namespace quillary
