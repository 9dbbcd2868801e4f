#include <gtest/gtest.h>

#include "notebook/data_folder.h"

namespace quillary {
namespace {

TEST(AccountFolderName, FromEmail) {
    struct Case {
        const char* email;
        const char* folder;
    } cases[] = {
        {"abc", "abc-895a251d"},
        {"ABC", "abc-895a251d"},  // slug and hash both come after lower-casing
        {"", "local"},
        {"a.b@x.io", "a-b-x-io-90c59961"},
        {"a-b@x.io", "a-b-x-io-d70d7e97"},  // same slug, told apart by the hash
        {"\xc3\x89lodie+tag_1@Example.com", "-lodie-tag-1-example-com-473f5257"},
        {"ab\xc3\xa9"
         "c@ex.com",
         "ab-c-ex-com-0e4141f2"},                             // one dash per character, not per byte
        {"\xc4\xb0stanbul@x.tr", "i-stanbul-x-tr-43f498ed"},  // full mapping: İ lowers to i + combining dot
        {"user6@example.com", "user6-example-com-00f7282d"},  // leading zeros kept
        {"user5@example.com", "user5-example-com-04a5d9e9"},
        {"abcdefgh", "abcdefgh-a7f96c16"},  // exactly one 8-byte block before the terminator
        {"abcdefg", "abcdefg-bd078ae9"},
    };
    for (const Case& c : cases) EXPECT_EQ(account_folder_for_email(c.email), c.folder) << c.email;
}

TEST(AccountFolderName, LongAddressesCutTheSlugNotTheHash) {
    std::string a(60, 'x');
    std::string b = std::string(48, 'x') + std::string(12, 'y');
    EXPECT_EQ(account_folder_for_email(a), std::string(48, 'x') + "-a1bef7ec");
    EXPECT_EQ(account_folder_for_email(b), std::string(48, 'x') + "-db757ca1");
    EXPECT_EQ(account_folder_for_email(a).size(), 57u);
}

}  // namespace
}  // namespace quillary
