#pragma once
// The one way a file is put in place durably: written under a temporary name in the target's
// folder, flushed to disk, then put in place by one rename (or link) and the folder flushed, so
// that after a crash or a power cut the target holds its old bytes or all of the new ones, and
// the new ones stay. write_file_atomic (core/fs.h), the key file of the stored tokens and the
// updater's package all go through it.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace quillary {

namespace fs = std::filesystem;

class DurableFile {
public:
    // The temporary's file name for the n-th try (0, 1, …): a name that is taken is passed over
    // for the next one. Every name must leave the target's name free.
    using TemporaryName = std::function<std::string(unsigned n)>;
    // "<target name>.tmp-<pid>-<n>", the form the clean-up of stale temporaries knows.
    static TemporaryName write_temporary_name(const fs::path& target);

    // Creates the temporary beside `target`, exclusively, with `mode` (the user's alone unless a
    // caller says otherwise). The failure is the system text.
    static Result<DurableFile> create(const fs::path& target, unsigned mode = 0600, const TemporaryName& name = {});

    DurableFile(DurableFile&& other) noexcept;
    DurableFile& operator=(DurableFile&&) = delete;
    DurableFile(const DurableFile&) = delete;
    // A file that was never put in place is removed.
    ~DurableFile();

    const fs::path& path() const { return m_path; }
    // Each step's failure is the system text; after one, the file is only removed.
    Status write(std::string_view bytes);
    Status set_mode(unsigned mode);
    // Flushes the bytes to disk and closes the file.
    Status flush();
    enum class Placement {
        Replace,       // renamed over whatever is at the target
        KeepExisting,  // linked into place only while the target is free: of two processes
                       // making the same file at once, one file wins whole
    };
    // Puts the flushed file in place; the folder is not flushed yet (sync_folder).
    Status place(Placement how = Placement::Replace);
    // Flushes the target's folder, so that the entry placed survives a crash.
    Status sync_folder();
    // flush, place and sync_folder.
    Status commit(Placement how = Placement::Replace);

private:
    DurableFile(fs::path target, fs::path path, int fd)
        : m_target(std::move(target)), m_path(std::move(path)), m_fd(fd) {}
    void discard();

    fs::path m_target;
    fs::path m_path;
    int m_fd = -1;
    bool m_placed = false;
};

// Flushes a folder's entries to disk. The failure is the system text.
Status sync_folder(const fs::path& folder);

// Tests see each folder flush as it is made (nothing: none is watched). A power cut is not
// something a test can make, so the order of rename and flush is what they check.
using FolderSyncWatch = void (*)(const fs::path& folder);
void watch_folder_syncs_for_tests(FolderSyncWatch watch);

}  // namespace quillary
