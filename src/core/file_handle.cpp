/*
 * Keeps a descriptor, or -1 for none, and repeats reads and writes until the request is done,
 * because one system call may move fewer bytes or be interrupted. The free read_at and file_size
 * take a bare descriptor so that other file types can share them. Reading at an offset leaves
 * alone the current position, which write_all advances and rewind resets.
 */
#include "core/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quillary {

FileHandle::~FileHandle() {
    if (m_fd >= 0) ::close(m_fd);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this check a self-move would close the descriptor and then lose it.
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

Result<FileHandle> FileHandle::create_for_writing(const fs::path& path) {
    // The mode counts only when the file is created; set_mode changes that of a file already
    // there.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(system_text(errno));
    return FileHandle(fd);
}

Status FileHandle::write_all(std::string_view bytes) const {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(m_fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(system_text(errno));
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return {};
}

Result<size_t> read_at(int fd, uint64_t offset, std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(system_text(errno));
        }
        // The end of the file is no failure: asking for 100 bytes at offset 950 of a 1000-byte
        // file answers 50.
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

Result<uint64_t> file_size(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(system_text(errno));
    return static_cast<uint64_t>(st.st_size);
}

Result<size_t> FileHandle::read_at(uint64_t offset, std::span<uint8_t> out) const {
    // Qualified because the member of the same name hides the free function.
    return quillary::read_at(m_fd, offset, out);
}

Result<uint64_t> FileHandle::size() const { return file_size(m_fd); }

Status FileHandle::rewind() const {
    if (::lseek(m_fd, 0, SEEK_SET) < 0) return fail(system_text(errno));
    return {};
}

Status FileHandle::set_mode(unsigned mode) const {
    if (::fchmod(m_fd, static_cast<mode_t>(mode)) != 0) return fail(system_text(errno));
    return {};
}

Status FileHandle::close() {
    if (m_fd < 0) return {};
    int rc = ::close(m_fd);
    m_fd = -1;
    if (rc != 0) return fail(system_text(errno));
    return {};
}

}  // namespace quillary
