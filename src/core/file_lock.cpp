/*
 * Opens the file and tries for an exclusive flock on it, then moves the descriptor into the
 * FileLock, because the lock lasts only while that open file does.
 */
#include "core/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace quillary {

Result<std::optional<FileLock>> FileLock::try_acquire(const fs::path& path) {
    FileHandle file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.is_open()) return fail(system_text(errno));
    while (::flock(file.fd(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // A lock held elsewhere is an ordinary answer, not a failure.
        if (errno == EWOULDBLOCK) return std::optional<FileLock>();
        return fail(system_text(errno));
    }
    return std::optional<FileLock>(FileLock(std::move(file)));
}

}  // namespace quillary
