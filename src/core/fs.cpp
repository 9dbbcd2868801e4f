#include "core/fs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/clock.h"
#include "core/durable_file.h"

namespace quillary {

std::string system_text(int errno_value) {
    return std::string(std::strerror(errno_value)) + " (os error " + std::to_string(errno_value) + ")";
}

std::string system_text(const std::error_code& ec) {
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return system_text(ec.value());
    return ec.message();
}

bool is_missing(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

namespace {

Failure open_failure(int e) { return fail(e == ENOENT ? Fault::Missing : Fault::Unreadable, system_text(e)); }

FileIdentity identity_of(const struct stat& st) {
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<int64_t>(st.st_size),
                        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace

Result<FileContent> read_file_identified(const fs::path& path) {
    // Non-blocking, so that a pipe put in place of a file cannot stall the reader; it changes
    // nothing for a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return open_failure(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return fail(Fault::Unreadable, system_text(e));
    }
    FileContent out;
    out.identity = identity_of(st);
    // Sized once from the file's own size; a file that grows meanwhile is still read to its end.
    out.bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    for (;;) {
        if (got == out.bytes.size()) out.bytes.resize(out.bytes.size() + 4096);
        ssize_t n = ::read(fd, out.bytes.data() + got, out.bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return fail(Fault::Unreadable, system_text(e));
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    out.bytes.resize(got);
    return out;
}

std::optional<FileIdentity> file_identity(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return identity_of(st);
}

std::optional<FileIdentity> regular_file_identity(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return identity_of(st);
}

namespace {

// The entries of an open folder but "." and "..", in the order the system gives; closes `dir`.
std::vector<std::string> names_in(DIR* dir) {
    std::vector<std::string> names;
    while (dirent* d = ::readdir(dir)) {
        std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace

Result<std::vector<std::string>> list_folder(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return open_failure(errno);
    return names_in(dir);
}

Result<OpenFolder> OpenFolder::open(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return open_failure(errno);
    return OpenFolder(fd);
}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

OpenFolder::~OpenFolder() {
    if (m_fd >= 0) ::close(m_fd);
}

Result<std::vector<std::string>> OpenFolder::names() const {
    // The listing gets a descriptor of its own: closedir closes the one it was given.
    int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return open_failure(errno);
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int e = errno;
        ::close(fd);
        return open_failure(e);
    }
    return names_in(dir);
}

Status OpenFolder::list_in_batches(const std::function<void(NameBatch&&)>& batch) const {
    // A descriptor of its own, so that listings of one open folder on several threads do not
    // move each other's place in it.
    int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return open_failure(errno);
    // Reads of this size take about a thousand note names at a time (a quarter of them, and
    // four times the system calls, with the C library's own reads).
    constexpr size_t kReadSize = size_t{64} << 10;
    for (;;) {
        NameBatch out;
        out.bytes.reset(new char[kReadSize]);
        ssize_t got = ::getdents64(fd, out.bytes.get(), kReadSize);
        if (got < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return open_failure(e);
        }
        if (got == 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(out.bytes.get() + at);
            at += entry->d_reclen;
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            out.names.push_back(name);
        }
        batch(std::move(out));
    }
    ::close(fd);
    return {};
}

std::optional<FileIdentity> OpenFolder::regular_file_identity(const std::string& name) const {
    return regular_file_identity(name.c_str());
}

std::optional<FileIdentity> OpenFolder::regular_file_identity(const char* name) const {
    struct stat st {};
    if (::fstatat(m_fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return identity_of(st);
}

void ReadSpaceRelease::operator()(char* data) const {
    if (mapped != 0)
        ::munmap(data, mapped);
    else
        delete[] data;
}

namespace {
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;
#endif
}  // namespace

void advise_large_pages(void* data, size_t bytes) {
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    constexpr uintptr_t kPage = 4096;
    if (bytes < kHugePage) return;
    auto begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kPage - 1);
    if (end <= begin) return;
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    // Made in one call rather than one fault at a time as the buffer fills (Linux 5.14 on; an
    // older system refuses it and the pages come as they are touched).
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite);
}

namespace {

// From this size on (a notebook's kept summaries, not a note) the buffer is mapped in huge
// pages where the system has them, made at once: on a virtual machine a page fault for every
// 4 KiB the read fills costs more than the copy itself.
constexpr size_t kMappedReadSpace = size_t{2} << 20;

std::unique_ptr<char[], ReadSpaceRelease> make_read_space(size_t bytes) {
    if (bytes >= kMappedReadSpace) {
        void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped != MAP_FAILED) {
            advise_large_pages(mapped, bytes);
            return {static_cast<char*>(mapped), ReadSpaceRelease{bytes}};
        }
    }
    return {new char[bytes], ReadSpaceRelease{}};
}

}  // namespace

Result<std::optional<FileIdentity>> OpenFolder::read_regular_file(const std::string& name, ReadBuffer& buffer) const {
    int fd = ::openat(m_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return open_failure(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return fail(Fault::Unreadable, system_text(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::optional<FileIdentity>();
    }
    // Room for one byte more than the file's size, so that the read that finds its end needs no
    // growing; a file that grows meanwhile is still read to its end.
    auto grow = [&](size_t at_least) {
        size_t capacity = std::max(at_least, buffer.m_capacity + buffer.m_capacity / 2);
        std::unique_ptr<char[], ReadSpaceRelease> data = make_read_space(capacity);
        if (buffer.m_size != 0) std::memcpy(data.get(), buffer.m_data.get(), buffer.m_size);
        buffer.m_data = std::move(data);
        buffer.m_capacity = capacity;
    };
    buffer.m_size = 0;
    size_t wanted = static_cast<size_t>(st.st_size) + 1;
    if (buffer.m_capacity < wanted) grow(wanted);
    for (;;) {
        if (buffer.m_size == buffer.m_capacity) grow(buffer.m_capacity + 4096);
        ssize_t n = ::read(fd, buffer.m_data.get() + buffer.m_size, buffer.m_capacity - buffer.m_size);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            buffer.m_size = 0;
            return fail(Fault::Unreadable, system_text(e));
        }
        if (n == 0) break;
        buffer.m_size += static_cast<size_t>(n);
    }
    ::close(fd);
    return std::optional<FileIdentity>(identity_of(st));
}

Result<std::optional<FileIdentity>> OpenFolder::map_regular_file(const std::string& name, ReadBuffer& buffer) const {
    int fd = ::openat(m_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return open_failure(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return fail(Fault::Unreadable, system_text(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::optional<FileIdentity>();
    }
    const auto size = static_cast<size_t>(st.st_size);
    void* mapped = size == 0 ? MAP_FAILED : ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) return read_regular_file(name, buffer);
    // Read-only: a later read into the same buffer makes room of its own.
    buffer.m_data = std::unique_ptr<char[], ReadSpaceRelease>(static_cast<char*>(mapped), ReadSpaceRelease{size});
    buffer.m_capacity = 0;
    buffer.m_size = size;
    return std::optional<FileIdentity>(identity_of(st));
}

bool entry_exists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

Result<fs::path> keep_file_aside(const fs::path& path) {
    fs::path stem = path;
    stem += ".bad-" + std::to_string(now());
    fs::path aside = stem;
    for (int n = 1; entry_exists(aside); ++n) aside = fs::path(stem.string() + "-" + std::to_string(n));
    if (::rename(path.c_str(), aside.c_str()) != 0) return fail(system_text(errno));
    return aside;
}

Status remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) != 0) return fail(system_text(errno));
    return {};
}

Status set_file_time(const fs::path& path, int64_t ms) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(ms / 1000);
    times[1].tv_nsec = static_cast<long>(ms % 1000) * 1000000;
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return fail(system_text(errno));
    return {};
}

Result<std::string> read_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return open_failure(errno);
    std::string out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(system_text(EISDIR));
    }
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return fail(system_text(e));
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";

// A run of decimal digits that fits `limit`; false when empty or too long.
bool read_decimal(std::string_view digits, unsigned long limit, unsigned long& out) {
    if (digits.empty()) return false;
    out = 0;
    for (char c : digits) {
        if (c < '0' || c > '9' || out > limit / 10) return false;
        out = out * 10 + static_cast<unsigned long>(c - '0');
    }
    return out <= limit;
}

// Temporaries are left behind only by a process that was killed mid-write, and the folders
// written into are few, so each folder is swept once per process at its first write, and once
// where the program starts to use it.
struct SweptFolders {
    std::mutex mutex;
    std::set<fs::path> folders;
    void sweep_once(const fs::path& folder) {
        {
            std::lock_guard lock(mutex);
            if (!folders.insert(folder).second) return;
        }
        remove_stale_write_temporaries(folder);
    }
};

// Function-local, so that a write made while the program's statics are still being set up finds
// them ready.
SweptFolders& swept_at_write() {
    static SweptFolders folders;
    return folders;
}

}  // namespace

void sweep_write_temporaries_once(const fs::path& folder) {
    static SweptFolders swept_at_start;
    swept_at_start.sweep_once(folder);
}

bool is_stale_write_temporary(std::string_view name) {
    auto at = name.rfind(kTemporaryMark);
    if (at == std::string_view::npos || at == 0) return false;
    std::string_view rest = name.substr(at + kTemporaryMark.size());
    auto dash = rest.find('-');
    if (dash == std::string_view::npos) return false;
    unsigned long pid = 0;
    unsigned long count = 0;
    if (!read_decimal(rest.substr(0, dash), 0x7fffffffUL, pid) || pid == 0) return false;
    if (!read_decimal(rest.substr(dash + 1), 0xffffffffUL, count)) return false;
    if (static_cast<pid_t>(pid) == ::getpid()) return false;
    // Another user's process answers EPERM: it is alive, and so is its write.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void remove_stale_write_temporaries(const fs::path& folder) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    int dir_fd = ::dirfd(dir);
    // Names are gathered first: removing entries while reading the folder may make the listing
    // skip some.
    std::vector<std::string> stale;
    while (dirent* d = ::readdir(dir))
        if (is_stale_write_temporary(d->d_name)) stale.emplace_back(d->d_name);
    for (const std::string& name : stale) {
        struct stat st {};
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(dir_fd, name.c_str(), 0);
    }
    ::closedir(dir);
}

Status write_file_atomic(const fs::path& path, std::string_view bytes, unsigned mode) {
    swept_at_write().sweep_once(path.parent_path());
    DurableFile file = TRY(DurableFile::create(path, mode));
    TRY_STATUS(file.write(bytes));
    // The mode asked for, whatever the umask took from it at creation.
    TRY_STATUS(file.set_mode(mode));
    return file.commit();
}

Status create_dirs(const fs::path& path) {
    // The missing folders are made one by one from the outermost, so that each gets 0700 (the
    // umask can only narrow it); std::filesystem would make them 0777 less the umask.
    std::vector<fs::path> missing;
    for (fs::path p = path; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) break;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return fail(system_text(errno));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(system_text(errno));
    if (!S_ISDIR(st.st_mode)) return fail(system_text(EEXIST));
    return {};
}

Status create_private_dir(const fs::path& path) {
    TRY_STATUS(create_dirs(path));
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        return fail(system_text(errno));
    return {};
}

}  // namespace quillary
