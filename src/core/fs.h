#pragma once
// File operations with the error texts the commands pass on to the user.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/result.h"

namespace quillary {

namespace fs = std::filesystem;

// The operating system's message for a failed file operation with its error code, e.g.
// "No such file or directory (os error 2)".
std::string system_text(const std::error_code& ec);
std::string system_text(int errno_value);

// Reads a whole file. The failure is the system text, of kind Missing when the file does not
// exist.
Result<std::string> read_file(const fs::path& path);

// Which version of a file is on disk: a write through write_file_atomic makes a new inode, and
// any other change moves the size or the modification time, so two equal identities mean the
// same bytes for the caches that keep what they read.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t mtime_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A whole file with the identity of the bytes read (taken from the open file, so a rename over
// it between the two cannot mix versions). Failures as read_file; a folder is refused.
struct FileContent {
    std::string bytes;
    FileIdentity identity;
};
Result<FileContent> read_file_identified(const fs::path& path);

// The identity of the file at `path` (links followed); nothing when it cannot be looked at.
std::optional<FileIdentity> file_identity(const fs::path& path);

// The identity of a regular file (symbolic links followed); nothing for anything else, or when
// it cannot be looked at.
std::optional<FileIdentity> regular_file_identity(const fs::path& path);

// The names in a folder, in the order the system lists them ("." and ".." left out). The failure
// is the system text, of kind Missing when the folder does not exist.
Result<std::vector<std::string>> list_folder(const fs::path& folder);

// A buffer that a reader keeps from one file to the next, so that once it has grown to the
// largest file, reading another costs no allocation and no clearing of memory. A large one has
// its pages made in one go rather than faulted in one by one as the read fills them.
struct ReadSpaceRelease {
    size_t mapped = 0;  // the bytes mapped for it, or 0 when it came from new[]
    void operator()(char* data) const;
};
class ReadBuffer {
public:
    std::string_view bytes() const { return {m_data.get(), m_size}; }

private:
    friend class OpenFolder;
    std::unique_ptr<char[], ReadSpaceRelease> m_data;
    size_t m_capacity = 0;
    size_t m_size = 0;
};

// Asks for the pages of a large buffer that is about to be filled to be huge pages where the
// system has them, made at once: no page fault for every 4 KiB as it fills. Nothing for a small
// one.
void advise_large_pages(void* data, size_t bytes);

// Names of a folder as one read of its listing gave them: views into the bytes read, each one
// followed by a NUL there, so that it can be handed to the system as it is.
struct NameBatch {
    std::vector<std::string_view> names;
    std::unique_ptr<char[]> bytes;  // what the names point into
};

// A folder held open, so that many files in it are looked at and read without the folder's
// path being resolved again for each.
class OpenFolder {
public:
    // The failure is the system text, of kind Missing when the folder does not exist.
    static Result<OpenFolder> open(const fs::path& folder);
    OpenFolder(OpenFolder&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder();

    // The names in it, as list_folder gives them.
    Result<std::vector<std::string>> names() const;
    // The same names, in the same order, handed to `batch` on the calling thread as each large
    // read of the listing comes in, so that work on the first ones need not wait for the last
    // ones to be listed. `batch` may keep what it is given. The failure is the system text, of
    // kind Missing when the folder has gone.
    Status list_in_batches(const std::function<void(NameBatch&& batch)>& batch) const;
    // The identity of the regular file `name` in it (symbolic links followed); nothing for
    // anything else, or when it cannot be looked at.
    std::optional<FileIdentity> regular_file_identity(const std::string& name) const;
    std::optional<FileIdentity> regular_file_identity(const char* name) const;
    // Reads the regular file `name` whole into `buffer` (one open, fstat and read) and answers
    // the identity of the bytes read. Nothing when it is not a regular file, which is not
    // read from: it is opened without blocking and without becoming a controlling terminal. The
    // failure is the system text, of kind Missing when there is no such file.
    Result<std::optional<FileIdentity>> read_regular_file(const std::string& name, ReadBuffer& buffer) const;
    // The same for a large file that is only ever replaced by renaming (write_file_atomic), never
    // cut short in place: its bytes are mapped from the system's cache rather than copied into
    // fresh memory, which on a virtual machine costs far more than the copy.
    Result<std::optional<FileIdentity>> map_regular_file(const std::string& name, ReadBuffer& buffer) const;

private:
    explicit OpenFolder(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

// Whether anything is at `path`: any kind of entry, a dangling link included.
bool entry_exists(const fs::path& path);

// Moves a file whose content is damaged out of the way of the write that would replace it, as
// "<name>.bad-<ms>" (with "-<n>" added when a copy of the same millisecond is there), so that
// what it held can still be read by hand. Answers the new path; the failure is the system text.
Result<fs::path> keep_file_aside(const fs::path& path);

// Removes one file (not a folder). The failure is the system text.
Status remove_file(const fs::path& path);

// Sets a file's modification time to `ms` milliseconds since the epoch.
Status set_file_time(const fs::path& path, int64_t ms);

// Replaces `path` atomically and durably (core/durable_file.h): the bytes go to a temporary name
// in the same folder (not ending in ".json"), are flushed to disk, the temporary is renamed over
// the target and the folder is flushed. Readers see the old file or the new one, never part of
// one, and a save that answered survives a power cut. `mode` applies to the new file: the user's
// alone unless a caller says otherwise. The first write into a folder in this process also
// removes the temporaries that writes cut short by a kill left there.
Status write_file_atomic(const fs::path& path, std::string_view bytes, unsigned mode = 0600);

// Whether a file name is a write_file_atomic temporary ("<name>.tmp-<pid>-<n>") whose process
// has ended, so that nobody will finish it.
bool is_stale_write_temporary(std::string_view name);
// Removes the stale temporaries of one folder; a folder that cannot be listed is left alone.
void remove_stale_write_temporaries(const fs::path& folder);
// The same, once per folder in this process: at its first write, and where the program starts
// to use a folder (the data folder, an account's folder and its threads).
void sweep_write_temporaries_once(const fs::path& folder);

// Creates the folder and its parents, each missing one with mode 0700; succeeds when it exists
// already.
Status create_dirs(const fs::path& path);

// create_dirs, and a folder that exists already open to other users is narrowed to 0700.
Status create_private_dir(const fs::path& path);

bool is_missing(const std::error_code& ec);

}  // namespace quillary
