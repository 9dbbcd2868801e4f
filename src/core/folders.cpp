/*
 * Wraps single folder calls so that they fail with the system text, and builds replace_folder from
 * three attempts: an exchange, a plain rename when a path is missing, and otherwise two renames
 * with a way back. Renames do not cross file systems, so staging and target must share one.
 */
#include "core/folders.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/private_file.h"

namespace quillary {

Status make_folder(const fs::path& path, unsigned mode, IfExists if_exists) {
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return {};
    if (errno == EEXIST && if_exists == IfExists::Succeed) return {};
    return fail(system_text(errno));
}

Result<bool> is_real_folder(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return fail(system_text(errno));
    return S_ISDIR(st.st_mode);
}

Status set_mode(const fs::path& path, unsigned mode) {
    if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) return fail(system_text(errno));
    return {};
}

Status replace_folder(const fs::path& staging, const fs::path& target) {
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        std::error_code ec;
        fs::remove_all(staging, ec);  // now the old target
        return {};
    }
    if (errno == ENOENT) {
        if (::rename(staging.c_str(), target.c_str()) != 0) return fail(system_text(errno));
        return {};
    }
    // The old target stays beside the new one, for example "notes.old-42", so moving it is a
    // rename within one folder.
    fs::path old = target;
    old += ".old-" + std::to_string(process_id());
    std::error_code ec;
    // A folder left under this name would make the rename fail if it held anything.
    fs::remove_all(old, ec);
    if (::rename(target.c_str(), old.c_str()) != 0) return fail(system_text(errno));
    if (::rename(staging.c_str(), target.c_str()) != 0) {
        // Kept for the caller, since moving the old target back may overwrite errno.
        int e = errno;
        ::rename(old.c_str(), target.c_str());
        return fail(system_text(e));
    }
    fs::remove_all(old, ec);
    return {};
}

}  // namespace quillary
