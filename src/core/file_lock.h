#pragma once
// An advisory lock on a file that only the process holding it owns (flock): it ends with the
// process, however that ends, so a lock found held means its owner is still alive.

#include <optional>

#include "core/fs.h"
#include "core/result.h"

namespace quillary {

class FileLock {
public:
    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(FileLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Creates `path` (0600) when missing and takes its lock without waiting. Nothing when
    // another process (or another lock of this one) holds it; the system text when the file
    // cannot be opened.
    static Result<std::optional<FileLock>> try_acquire(const fs::path& path);

    bool held() const { return m_fd >= 0; }
    void release();

private:
    explicit FileLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

}  // namespace quillary
