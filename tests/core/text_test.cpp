#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/text.h"

using namespace quillary;

TEST(Text, FullLowerCase) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"ABC xyz", "abc xyz"},
        {"\xC4\xB0", "i\xCC\x87"},  // İ lower-cases to i with a combining dot
        {"ΟΔΟΣ", "οδος"},           // a final capital sigma becomes ς
        {"ΣΑΣ ΟΔΟΣ.", "σας οδος."},
        {"Σ", "σ"},  // alone it is no word end
        {"STRASSE ẞ", "strasse ß"},
        {"ÀÉÎ", "àéî"},
        // Mixed text is lowered word by word; the sigma's context still reaches across ASCII
        // letters and punctuation, and stops at white space.
        {"AΣ b", "aς b"},
        {"ΑΣB", "ασb"},
        {"Title — ΟΔΟΣ and ΣΑΣ", "title — οδος and σας"},
        {"x\tΣ\nI\xC4\xB0 “Quoted”", "x\tσ\nii\xCC\x87 “quoted”"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.in), c.out) << c.in;
}

TEST(Text, WhiteSpaceIsUnicodeWhiteSpace) {
    EXPECT_EQ(trim_white_space("\xE3\x80\x80 a b\t\xC2\xA0\xE2\x80\xA8"), "a b");
    EXPECT_EQ(trim_white_space("\xE3\x80\x80\xE3\x80\x80"), "");
    EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                               "a"),
              "\xE2\x80\x8B"
              "a");  // zero-width space is no White_Space
    EXPECT_EQ(trim_white_space("a\xC2\x85"), "a");
    EXPECT_EQ(trim_white_space("a\x80"), "a\x80");
    std::vector<std::string_view> expected = {"a", "b", "c", "d"};
    EXPECT_EQ(split_white_space("  a\xE3\x80\x80"
                                "b\xE2\x80\xA8"
                                "c \n\t d\xE3\x80\x80"),
              expected);
    EXPECT_TRUE(split_white_space(" \xE3\x80\x80 ").empty());
    EXPECT_TRUE(is_white_space(0x3000));
    EXPECT_TRUE(is_white_space(0x85));
    EXPECT_FALSE(is_white_space(0x200B));
}

TEST(Text, AlphanumericAndCodePoints) {
    EXPECT_TRUE(is_alphanumeric(U'a'));
    EXPECT_TRUE(is_alphanumeric(U'é'));
    EXPECT_TRUE(is_alphanumeric(U'7'));
    EXPECT_TRUE(is_alphanumeric(U'²'));  // No
    EXPECT_TRUE(is_alphanumeric(U'Ⅻ'));  // Nl
    EXPECT_TRUE(is_alphanumeric(U'中'));
    EXPECT_FALSE(is_alphanumeric(U'-'));
    EXPECT_FALSE(is_alphanumeric(U' '));
    EXPECT_FALSE(is_alphanumeric(U'😀'));

    EXPECT_EQ(count_code_points("aé😀"), 3u);
    EXPECT_EQ(slice_code_points("aé😀b", 1, 2), "é😀");
    EXPECT_EQ(slice_code_points("aé😀b", 3, 10), "b");
    EXPECT_EQ(slice_code_points("ab", 5, 1), "");
    EXPECT_EQ(code_points("a\xFF"
                          "b"),
              (std::vector<char32_t>{U'a', 0xFFFD, U'b'}));
    EXPECT_TRUE(is_valid_utf8("aé😀\xEF\xBF\xBD"));
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));
    EXPECT_FALSE(is_valid_utf8("\xE2\x82"));
    EXPECT_EQ(to_valid_utf8("a\xFF"
                            "b\xE2\x82"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xEF\xBF\xBD");
    std::string out;
    append_utf8(out, 0x1F600);
    append_utf8(out, 0x7FF);
    EXPECT_EQ(out, "😀\xDF\xBF");
}

// Long texts are lowered many bytes at a time; a capital or a character outside ASCII at any
// place, near a block's edge or not, is lowered as one at a time would lower it.
TEST(Text, LowerCaseAtEveryPlaceOfALongText) {
    auto reference = [](const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 2, "\xC3\x89") == 0) {  // É
                out += "\xC3\xA9";
                ++i;
            } else {
                out += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
            }
        }
        return out;
    };
    for (size_t size : {15u, 16u, 17u, 31u, 33u, 64u, 70u}) {
        for (size_t at = 0; at < size; ++at) {
            for (const char* odd : {"Q", "\xC3\x89"}) {
                std::string text(size, 'x');
                text.replace(at, 1, odd);
                if (size > 40 && (at + 2 < size / 2 || at > size / 2)) text[size / 2] = 'M';
                CaseEdits edits;
                std::string lowered = to_lower_full(text, edits);
                ASSERT_EQ(lowered, reference(text)) << text;
                ASSERT_EQ(restore_case(lowered, edits), text) << text;
            }
        }
    }
    // Capitals in a row make one edit, across a block's edge too.
    for (size_t at = 0; at < 40; ++at) {
        CaseEdits edits;
        std::string text = std::string(at, 'x') + "ABC" + std::string(20, 'y') + "D";
        EXPECT_EQ(to_lower_full(text, edits), std::string(at, 'x') + "abc" + std::string(20, 'y') + "d");
        ASSERT_EQ(edits.edits.size(), 2u) << at;
        EXPECT_EQ(edits.edits[0].at, at);
        EXPECT_EQ(edits.edits[0].lowered_size, 3u);
        EXPECT_EQ(edits.edits[1].at, at + 23);
        EXPECT_EQ(edits.originals, "ABCD");
    }
}
