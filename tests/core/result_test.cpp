#include <gtest/gtest.h>

#include "core/result.h"

namespace quillary {
namespace {

// One file kind and one transfer kind: the kinds are one list, so a failure passed up from one
// layer is never taken for another layer's kind of the same number.
Result<int> read(int which) {
    if (which == 0) return fail(Fault::Missing, "gone");
    if (which == 1) return fail(Fault::SendFailed, "bad");
    if (which == 2) return fail("plain");
    return which;
}

// The kind travels with the text through TRY into a result of another type.
Result<std::string> passed_on(int which) { return std::to_string(TRY(read(which))); }
Status checked(int which) {
    TRY_STATUS(read(which));
    return {};
}

TEST(Result, AFailuresKindSurvivesBeingPassedOn) {
    struct Case {
        int which;
        bool missing;
        bool broken;
        const char* text;
    } cases[] = {{0, true, false, "gone"}, {1, false, true, "bad"}, {2, false, false, "plain"}};
    for (const auto& c : cases) {
        auto a = passed_on(c.which);
        auto b = checked(c.which);
        ASSERT_FALSE(a.ok());
        ASSERT_FALSE(b.ok());
        EXPECT_EQ(a.error(), c.text);
        EXPECT_EQ(b.error(), c.text);
        EXPECT_EQ(a.failed_with(Fault::Missing), c.missing) << c.text;
        EXPECT_EQ(b.failed_with(Fault::Missing), c.missing) << c.text;
        EXPECT_EQ(a.failed_with(Fault::SendFailed), c.broken) << c.text;
        EXPECT_EQ(b.failed_with(Fault::SendFailed), c.broken) << c.text;
    }
    // A value is no failure of any kind.
    EXPECT_FALSE(passed_on(5).failed_with(Fault::Missing));
    EXPECT_FALSE(checked(5).failed_with(Fault::Missing));
}

}  // namespace
}  // namespace quillary
