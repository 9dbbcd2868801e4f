#include "core/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quillary {

Result<fs::path> private_temp_dir() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    fs::path dir = base / ("lf-quillary-" + std::to_string(::geteuid()));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(system_text(errno));
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return fail(system_text(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return fail("the temporary folder " + dir.string() + " is not private to this user");
    return dir;
}

void PrivateFile::remove() {
    (void)close();
    ::unlink(m_path.c_str());
}

Result<PrivateFile> create_private_file(std::string_view name) {
    fs::path dir = TRY(private_temp_dir());
    fs::path path = dir / std::string(name);
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0 && errno == EEXIST) {
        ::unlink(path.c_str());
        fd = ::open(path.c_str(), flags, 0600);
    }
    if (fd < 0) return fail(system_text(errno));
    return PrivateFile(std::move(path), FileHandle(fd));
}

long process_id() { return static_cast<long>(::getpid()); }

}  // namespace quillary
