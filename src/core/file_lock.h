#pragma once
// An advisory lock on a file that only the process holding it owns (flock): it ends with the
// process, however that ends, so a lock found held means its owner is still alive.

#include <optional>
#include <utility>

#include "core/file_handle.h"
#include "core/fs.h"
#include "core/result.h"

namespace quillary {

class FileLock {
public:
    FileLock() = default;

    // Creates `path` (0600) when missing and takes its lock without waiting. Nothing when
    // another process (or another lock of this one) holds it; the system text when the file
    // cannot be opened.
    static Result<std::optional<FileLock>> try_acquire(const fs::path& path);

    bool held() const { return m_file.is_open(); }
    // Closing the file ends the lock.
    void release() { (void)m_file.close(); }

private:
    explicit FileLock(FileHandle file) : m_file(std::move(file)) {}
    FileHandle m_file;
};

}  // namespace quillary
