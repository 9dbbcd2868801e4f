#include "framework/updater/package_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/fs.h"

namespace quillary {
namespace {

std::atomic<unsigned> g_counter{0};

Status sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail("the program's folder could not be opened: " + system_text(errno));
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0) return fail("the program's folder could not be flushed: " + system_text(err));
    return Status();
}

}  // namespace

Result<StagedPackage> StagedPackage::create(const std::filesystem::path& target) {
    if (target.empty() || !target.has_filename()) return fail("there is no program file to update");
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    for (;;) {
        std::string name = "." + target.filename().string() + ".update-" + std::to_string(::getpid()) + "-" +
                           std::to_string(g_counter.fetch_add(1));
        std::filesystem::path path = folder / name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return StagedPackage(target, path, fd);
        if (errno != EEXIST)
            return fail("the update could not be written beside the program (" + folder.string() +
                        "): " + system_text(errno));
    }
}

StagedPackage::StagedPackage(StagedPackage&& other) noexcept
    : m_target(std::move(other.m_target)), m_path(std::move(other.m_path)), m_fd(other.m_fd),
      m_installed(other.m_installed) {
    other.m_fd = -1;
    other.m_path.clear();
}

StagedPackage::~StagedPackage() { discard(); }

void StagedPackage::discard() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_installed && !m_path.empty()) ::unlink(m_path.c_str());
    m_path.clear();
}

Status StagedPackage::write(std::string_view bytes) {
    if (m_fd < 0) return fail("the update's file is closed");
    while (!bytes.empty()) {
        ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("the update could not be written: " + system_text(errno));
        }
        bytes.remove_prefix(size_t(n));
    }
    return Status();
}

Status StagedPackage::install() {
    if (m_fd < 0) return fail("the update's file is closed");
    if (::fchmod(m_fd, 0755) != 0) return fail("the update could not be made executable: " + system_text(errno));
    if (::fsync(m_fd) != 0) return fail("the update could not be flushed to disk: " + system_text(errno));
    int rc = ::close(m_fd);
    m_fd = -1;
    if (rc != 0) return fail("the update could not be flushed to disk: " + system_text(errno));
    if (::rename(m_path.c_str(), m_target.c_str()) != 0)
        return fail("the update could not replace " + m_target.string() + ": " + system_text(errno));
    m_installed = true;
    std::filesystem::path folder = m_target.parent_path();
    return sync_folder(folder.empty() ? std::filesystem::path(".") : folder);
}

}  // namespace quillary
