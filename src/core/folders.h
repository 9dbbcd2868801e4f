#pragma once
// Folders made with a given mode, looked at without following links, and swapped into place,
// with the error texts the commands pass on to the user.

#include "core/fs.h"
#include "core/result.h"

namespace quillary {

// What make_folder does when something is at the path already.
enum class IfExists { Fail, Succeed };

// Creates the one folder `path` (not its parents) with `mode`, less the umask. With
// IfExists::Succeed anything already there is success, be it a folder or not: callers that
// must pass through it check it with is_real_folder.
Status make_folder(const fs::path& path, unsigned mode, IfExists if_exists);

// Whether `path` is itself a folder; a link to one is not.
Result<bool> is_real_folder(const fs::path& path);

// Sets the permission bits of the file or folder at `path`.
Status set_mode(const fs::path& path, unsigned mode);

// Puts the folder `staging` in the place of `target`, swapped in one step where the file system
// allows it, so the target is never seen half replaced; elsewhere the old target is moved aside
// first and put back when the new one cannot take its place. The old target is removed.
Status replace_folder(const fs::path& staging, const fs::path& target);

}  // namespace quillary
