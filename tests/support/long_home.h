#pragma once
// A home folder in which stored files can be read but not replaced, also for root (whom file
// modes do not stop): a path so long that `rel_file` below it is just within the system's path
// limit while any temporary name beside it is not. The long path ends in a link to `real_home`,
// so the files it reads are the ones an earlier session stored there.

#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace quillary::test {

inline std::filesystem::path home_that_cannot_replace(const std::filesystem::path& real_home,
                                                      const std::filesystem::path& rel_file,
                                                      const std::filesystem::path& scratch) {
    // PATH_MAX counts the terminating NUL.
    const size_t want = PATH_MAX - 1 - (1 + rel_file.string().size());
    std::filesystem::path at = scratch;
    while (at.string().size() + 1 + 200 + 1 + 10 < want) at /= std::string(200, 'd');
    std::filesystem::create_directories(at);
    std::filesystem::path home = at / std::string(want - at.string().size() - 1, 'h');
    std::filesystem::create_directory_symlink(real_home, home);
    return home;
}

}  // namespace quillary::test
