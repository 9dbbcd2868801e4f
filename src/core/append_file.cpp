/*
 * Holds one descriptor from open to close: the two factories hand over a fresh one, a move passes
 * it on and leaves -1 behind, and close() does nothing on -1, so no descriptor is closed twice.
 * Appended bytes rest with the kernel until sync() is called after them. Reads go by position,
 * through the helpers shared with FileHandle.
 */
#include "core/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_handle.h"

namespace quillary {

AppendFile::~AppendFile() { close(); }

AppendFile::AppendFile(AppendFile&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

Result<AppendFile> AppendFile::create(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return fail(system_text(errno));
    return AppendFile(fd);
}

Result<AppendFile> AppendFile::open_for_reading(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(system_text(errno));
    return AppendFile(fd);
}

Status AppendFile::append(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(system_text(errno));
        }
        // Zero bytes written for a non-empty span sets no errno; it is reported as a full disk,
        // since trying again could loop forever.
        if (n == 0) return fail(system_text(ENOSPC));
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return {};
}

Status AppendFile::sync() {
    // fdatasync leaves out times and the like but does flush the new size, without which the
    // appended bytes could not be read back.
    if (::fdatasync(m_fd) != 0) return fail(system_text(errno));
    return {};
}

Result<size_t> AppendFile::read_at(uint64_t offset, std::span<uint8_t> out) const {
    return quillary::read_at(m_fd, offset, out);
}

Result<uint64_t> AppendFile::size() const { return file_size(m_fd); }

void AppendFile::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

Status create_private_dirs(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return fail(system_text(ec));
    if (::chmod(path.c_str(), 0700) != 0) return fail(system_text(errno));
    return {};
}

}  // namespace quillary
