#include <gtest/gtest.h>

#include <math.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host_session.h"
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

namespace quillary {
namespace {

// A fresh host that has answered a listing has mapped none of the libraries loaded at first use:
// nothing it did needed them (no display, no session bus, no recording, nothing unpacked).
TEST(LateLibrary, AFreshHostMapsNoneOfThemUntilUsed) {
    test::TempDir home;
    const std::string unset = "\x01unset";
    test::HostSession host({{"HOME", home.path()},
                            {"APPDATA", unset},
                            {"DISPLAY", unset},
                            {"WAYLAND_DISPLAY", unset},
                            {"XDG_SESSION_TYPE", unset},
                            {"DBUS_SESSION_BUS_ADDRESS", unset}});
    ASSERT_TRUE(test::answer_ok(host.call("list_notes")));
    std::ifstream maps("/proc/" + std::to_string(host.pid()) + "/maps");
    std::stringstream mapped;
    mapped << maps.rdbuf();
    ASSERT_NE(mapped.str().find("libc.so"), std::string::npos);
    for (const char* name : {"libgio-2.0", "libglib-2.0", "libarchive", "libpulse", "libX11", "libsecret"})
        EXPECT_EQ(mapped.str().find(name), std::string::npos) << name;
    EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace quillary
