/*
 * Takes a file through a fixed order of steps, tracked by m_fd and m_path: create opens the
 * temporary, write and set_mode need it open, flush closes it, and place refuses until that is
 * done. The destructor unlinks a temporary that was not placed, so a caller can return at any
 * failed step without cleaning up. The naming counter is shared by the whole process, as is the
 * hook that tells tests of folder flushes.
 */
#include "core/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/fs.h"

namespace quillary {
namespace {

std::atomic<unsigned> g_counter{0};
std::atomic<FolderSyncWatch> g_folder_sync_watch{nullptr};

fs::path folder_of(const fs::path& target) {
    fs::path folder = target.parent_path();
    // A bare name such as "a.json" has an empty parent, which cannot be opened; "." names the same
    // folder.
    return folder.empty() ? fs::path(".") : folder;
}

}  // namespace

Status sync_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(system_text(errno));
    int rc = ::fsync(fd);
    // Saved before close, which may overwrite errno.
    int err = errno;
    ::close(fd);
    if (rc != 0) return fail(system_text(err));
    if (FolderSyncWatch watch = g_folder_sync_watch.load()) watch(folder);
    return {};
}

void watch_folder_syncs_for_tests(FolderSyncWatch watch) { g_folder_sync_watch = watch; }

DurableFile::TemporaryName DurableFile::write_temporary_name(const fs::path& target) {
    std::string stem = target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-";
    // The stem is captured by value because the function outlives this call. For "a.json", process
    // 42 and n = 7 it gives "a.json.tmp-42-7".
    return [stem](unsigned n) { return stem + std::to_string(n); };
}

Result<DurableFile> DurableFile::create(const fs::path& target, unsigned mode, const TemporaryName& name) {
    TemporaryName naming = name ? name : write_temporary_name(target);
    fs::path folder = target.parent_path();
    for (;;) {
        // Threads writing the same target draw different numbers. A naming function must vary with
        // its number, or a taken name would be tried forever.
        fs::path path = folder / naming(g_counter.fetch_add(1));
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return DurableFile(target, path, fd);
        if (errno != EEXIST) return fail(system_text(errno));
    }
}

DurableFile::DurableFile(DurableFile&& other) noexcept
    : m_target(std::move(other.m_target)), m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1)),
      m_placed(other.m_placed) {
    // A moved-from path has no guaranteed value; if it kept the name, the source's destructor
    // would unlink the temporary that now belongs to this object.
    other.m_path.clear();
}

DurableFile::~DurableFile() { discard(); }

void DurableFile::discard() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_placed && !m_path.empty()) ::unlink(m_path.c_str());
    m_path.clear();
}

Status DurableFile::write(std::string_view bytes) {
    if (m_fd < 0) return fail(system_text(EBADF));
    while (!bytes.empty()) {
        ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(system_text(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

Status DurableFile::set_mode(unsigned mode) {
    if (m_fd < 0) return fail(system_text(EBADF));
    if (::fchmod(m_fd, mode) != 0) return fail(system_text(errno));
    return {};
}

Status DurableFile::flush() {
    if (m_fd < 0) return fail(system_text(EBADF));
    // The bytes must be on disk before place() runs, or a crash could leave the target's name on a
    // file with missing content.
    if (::fsync(m_fd) != 0) return fail(system_text(errno));
    int rc = ::close(m_fd);
    // Cleared even when close fails, since the number may already belong to another file and must
    // not be closed again.
    m_fd = -1;
    if (rc != 0) return fail(system_text(errno));
    return {};
}

Status DurableFile::place(Placement how) {
    if (m_fd >= 0 || m_path.empty()) return fail(system_text(EBADF));
    if (how == Placement::Replace) {
        if (::rename(m_path.c_str(), m_target.c_str()) != 0) return fail(system_text(errno));
        m_placed = true;
        return {};
    }
    // Unlike rename, link fails with EEXIST when the target exists; m_placed then stays false and
    // the destructor removes the temporary.
    if (::link(m_path.c_str(), m_target.c_str()) != 0) return fail(system_text(errno));
    ::unlink(m_path.c_str());
    m_placed = true;
    return {};
}

Status DurableFile::sync_folder() { return quillary::sync_folder(folder_of(m_target)); }

Status DurableFile::commit(Placement how) {
    TRY_STATUS(flush());
    TRY_STATUS(place(how));
    return sync_folder();
}

}  // namespace quillary
