#include <gtest/gtest.h>

#include <math.h>

#include <cstdio>
#include <string>

#include "platform/late_library.h"

// A function that no library has, declared for its type alone.
int quillary_no_such_function(int);

// In the program's namespace, as in a backend: there the names stand in for the library's own.
namespace quillary {
namespace {

const LateLibrary& math_library() {
    static const LateLibrary library("libm.so.6");
    return library;
}
const LateLibrary& c_library() {
    static const LateLibrary library("libc.so.6");
    return library;
}
const LateLibrary& absent_library() {
    static const LateLibrary library("libquillary-absent.so.0");
    return library;
}

QUILLARY_LATE_FUNCTION(math_library, j0);
QUILLARY_LATE_FUNCTION(c_library, snprintf);

namespace in_math {
QUILLARY_LATE_FUNCTION(math_library, quillary_no_such_function);
}
namespace in_absent {
QUILLARY_LATE_FUNCTION(absent_library, quillary_no_such_function);
}

TEST(LateLibrary, CallsGoToTheLoadedLibrary) {
    EXPECT_TRUE(math_library().available());
    EXPECT_EQ(math_library().failure(), "");
    EXPECT_EQ(j0(0.0), 1.0);
    // A variable argument list is passed on whole, of every kind.
    char text[64];
    int n = snprintf(text, sizeof text, "%s %d %.1f %c %p", "note", -7, 2.5, 'q', nullptr);
    EXPECT_EQ(std::string(text, static_cast<size_t>(n)), "note -7 2.5 q (nil)");
}

TEST(LateLibrary, OneThatCannotBeLoadedSaysWhy) {
    EXPECT_FALSE(absent_library().available());
    EXPECT_NE(absent_library().failure().find("libquillary-absent.so.0"), std::string::npos)
        << absent_library().failure();
}

TEST(LateLibraryDeathTest, ACallWithoutTheLibraryOrTheFunctionEndsAsTheLoaderDoes) {
    EXPECT_EXIT((void)in_absent::quillary_no_such_function(1), ::testing::ExitedWithCode(127),
                "error while loading shared libraries: .*libquillary-absent.so.0");
    EXPECT_EXIT((void)in_math::quillary_no_such_function(1), ::testing::ExitedWithCode(127),
                "undefined symbol: quillary_no_such_function");
}

}  // namespace
}  // namespace quillary
