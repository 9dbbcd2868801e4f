#pragma once
// The permission bits of a path itself (a link is not followed), for tests that check which
// modes the code gives the files and folders it makes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace quillary::test {

inline unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

}  // namespace quillary::test
