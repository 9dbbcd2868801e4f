// Signature checks against keys and signatures made by minisign itself at run time.

#include <gtest/gtest.h>

#include "framework/updater/minisign.h"
#include "host_session.h"
#include "release_tools.h"

using namespace quillary;
using namespace quillary::test;

namespace {

// The key pairs and the package are made once for the suite, because each pair costs a run of the
// minisign tool, and the tests share them. The package must stay as it was written: a test that
// needs other bytes writes them under another name, as the flipped copy does.
class MinisignTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir();
        signer = new MinisignPair(make_minisign_pair(dir->path(), "signer"));
        stranger = new MinisignPair(make_minisign_pair(dir->path(), "stranger"));
        package = std::filesystem::path(dir->path()) / "package";
        // The script is 19 bytes, the filler 3000 and the last newline one, so the package has
        // 3020 bytes and its middle lies in the filler.
        write_text(package, std::string("#!/bin/sh\necho new\n") + std::string(3000, 'x') + "\n");
    }
    static void TearDownTestSuite() {
        delete signer;
        delete stranger;
        delete dir;
    }

    // A key that does not parse is reported here and replaced by a default one, so *key is not
    // read from a failed result. The calling test runs on, since EXPECT does not stop it.
    static MinisignKey key_of(const MinisignPair& pair) {
        auto key = parse_minisign_key(read_text(pair.public_file));
        EXPECT_TRUE(key.ok()) << key.error();
        return key.ok() ? *key : MinisignKey{};
    }

    static TempDir* dir;
    static MinisignPair* signer;
    static MinisignPair* stranger;
    static std::filesystem::path package;
};

TempDir* MinisignTest::dir = nullptr;
MinisignPair* MinisignTest::signer = nullptr;
MinisignPair* MinisignTest::stranger = nullptr;
std::filesystem::path MinisignTest::package;

// The signature file with line `line` (0-based) replaced.
std::string with_line(const std::string& sig, size_t line, const std::string& replacement) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < sig.size()) {
        size_t end = sig.find('\n', start);
        // On a last line without a newline, end is npos and end - start is far too large; substr
        // then cuts the count to what is left.
        lines.push_back(sig.substr(start, end - start));
        start = end == std::string::npos ? sig.size() : end + 1;
    }
    // at throws for a line the file does not have, where [] would write outside the vector.
    lines.at(line) = replacement;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace

TEST_F(MinisignTest, KeysReadFromTheFileTheBase64SettingOrTheKeyLine) {
    std::string file = read_text(signer->public_file);
    auto from_file = parse_minisign_key(file);
    ASSERT_TRUE(from_file.ok()) << from_file.error();
    // minisign names the key id in the file's comment line.
    EXPECT_NE(file.find(key_id_text(from_file->key_id)), std::string::npos) << file;
    // The setting holds the Base64 of the whole public key file, comment line included, not just
    // of its key line.
    auto from_setting = parse_minisign_key_base64(base64_of(file));
    ASSERT_TRUE(from_setting.ok()) << from_setting.error();
    EXPECT_EQ(from_setting->public_key, from_file->public_key);

    // Nothing at all, a comment without a key, text that is not Base64, a key too short (four
    // digits with one pad hold two bytes) and a file of the wrong shape.
    for (const char* bad : {"", "untrusted comment: x\n", "not base64!\n", "RWQ=\n", "a\nb\nc\n"}) {
        EXPECT_FALSE(parse_minisign_key(bad).ok()) << bad;
    }
    EXPECT_FALSE(parse_minisign_key_base64("@@@").ok());
}

TEST_F(MinisignTest, GoodSignaturesOfBothAlgorithmsVerify) {
    MinisignKey key = key_of(*signer);
    std::string content = read_text(package);
    for (bool legacy : {false, true}) {
        // The trusted comment is given here because the default one holds the current time and
        // could not be compared with a fixed text.
        std::string sig_text = minisign_sign(*signer, package, legacy, "timestamp:0\tfile:package");
        auto sig = parse_minisign_signature_base64(base64_of(sig_text));
        ASSERT_TRUE(sig.ok()) << sig.error();
        EXPECT_EQ(sig->prehashed, !legacy);
        EXPECT_EQ(sig->trusted_comment, "timestamp:0\tfile:package");
        EXPECT_TRUE(verify_minisign(key, *sig, content).ok()) << legacy;
        Status from_file = verify_minisign_file(key, *sig, package);
        EXPECT_TRUE(from_file.ok()) << legacy << ": " << from_file.error();
    }
}

TEST_F(MinisignTest, TamperedPackagesKeysAndCommentsAreRefused) {
    MinisignKey key = key_of(*signer);
    MinisignKey other = key_of(*stranger);
    std::string content = read_text(package);
    std::string flipped = content;
    // Byte 1510 of 3020 is an x and becomes a y. The length stays the same, so only a check of the
    // content can notice.
    flipped[flipped.size() / 2] ^= 0x01;
    auto flipped_file = std::filesystem::path(dir->path()) / "flipped";
    write_text(flipped_file, flipped);

    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        std::string sig_text = minisign_sign(*signer, package, legacy);
        auto sig = *parse_minisign_signature(sig_text);

        // One flipped byte of the package.
        EXPECT_EQ(verify_minisign(key, sig, flipped).error(), kSignatureMismatchText);
        EXPECT_EQ(verify_minisign_file(key, sig, flipped_file).error(), kSignatureMismatchText);
        EXPECT_EQ(verify_minisign(key, sig, "").error(), kSignatureMismatchText);

        // Another key: refused by its id before any check.
        Status wrong_key = verify_minisign(other, sig, content);
        ASSERT_FALSE(wrong_key.ok());
        EXPECT_EQ(wrong_key.error(), std::string(kSignatureKeyMismatchText) + " (key id " + key_id_text(sig.key_id) +
                                         ", expected " + key_id_text(other.key_id) + ")");
        // A stranger's key dressed up with the signer's id still fails the signature itself.
        MinisignKey impostor = other;
        // With the id copied the key passes the id comparison, so the failure has to come from the
        // signature check.
        impostor.key_id = key.key_id;
        EXPECT_EQ(verify_minisign(impostor, sig, content).error(), kSignatureMismatchText);

        // The trusted comment changed after signing.
        auto altered = parse_minisign_signature(with_line(sig_text, 2, "trusted comment: timestamp:0\tfile:other"));
        // Changing the comment leaves the file well formed, so it must parse; the package's own
        // signature is still good, and the error has to name the comment instead.
        ASSERT_TRUE(altered.ok()) << altered.error();
        EXPECT_EQ(verify_minisign(key, *altered, content).error(), kTrustedCommentMismatchText);
        EXPECT_EQ(verify_minisign_file(key, *altered, package).error(), kTrustedCommentMismatchText);

        // The untrusted comment is not signed and may say anything.
        auto relabelled = parse_minisign_signature(with_line(sig_text, 0, "untrusted comment: anything"));
        ASSERT_TRUE(relabelled.ok());
        EXPECT_TRUE(verify_minisign(key, *relabelled, content).ok());
    }
}

// The time is a tab-separated field that may stand first or later in the comment and must be
// digits throughout. A time of 0 is a real answer, unlike no time at all. The twenty-digit number
// is past the largest int64_t, about 9.2e18, and counts as no time.
TEST(MinisignTimestamp, TheSigningTimeIsReadFromTheTrustedComment) {
    struct Case {
        const char* comment;
        std::optional<int64_t> time;
    };
    const Case cases[] = {
        {"timestamp:1765000000\tfile:quillary\thashed", 1765000000},
        {"timestamp:0\tfile:package", 0},
        {"file:quillary\ttimestamp:42", 42},
        {"timestamp:", std::nullopt},
        {"timestamp:12a\tfile:x", std::nullopt},
        {"timestamp:-5", std::nullopt},
        {"timestamp:99999999999999999999", std::nullopt},
        {"file:quillary", std::nullopt},
        {"released timestamp:5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        MinisignSignature sig;
        sig.trusted_comment = c.comment;
        EXPECT_EQ(signed_timestamp(sig), c.time) << c.comment;
    }
}

TEST_F(MinisignTest, MalformedSignatureFilesAreRefusedWithAClearText) {
    std::string good = minisign_sign(*signer, package, false);
    struct Case {
        std::string text;
        std::string error;
    };
    // The last of these drops line four: the search from size - 2 skips the closing newline and
    // finds the one that ends line three.
    std::vector<Case> cases = {
        {"", "the update's signature is not a minisign signature"},
        {with_line(good, 0, "comment: x"), "the update's signature is not a minisign signature"},
        {with_line(good, 2, "comment: x"), "the update's signature is not a minisign signature"},
        {with_line(good, 1, "RWQ="), "the update's signature is not a minisign signature"},
        {with_line(good, 1, "!!!"), "the update's signature is not valid Base64"},
        {with_line(good, 3, "AAAA"), "the update's signature is not a minisign signature"},
        {good.substr(0, good.rfind('\n', good.size() - 2) + 1), "the update's signature is not a minisign signature"},
    };
    // An unknown algorithm: "Ex" in place of "ED".
    auto sig = *parse_minisign_signature(good);
    // The payload is a 2-byte algorithm, the 8-byte key id and the 64-byte signature. With the
    // length right and the other 72 bytes kept, the algorithm is the one thing left to refuse.
    std::string raw = "Ex" + std::string(reinterpret_cast<const char*>(sig.key_id.data()), 8) +
                      std::string(reinterpret_cast<const char*>(sig.signature.data()), 64);
    cases.push_back({with_line(good, 1, base64_of(raw)), "the update's signature uses an unknown algorithm"});
    for (const auto& c : cases) {
        auto parsed = parse_minisign_signature(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.error(), c.error) << c.text;
    }
    EXPECT_EQ(parse_minisign_signature_base64("@@").error(), "the update's signature is not valid Base64");
}

// The id is a little-endian number: the text is its hexadecimal form, last byte first and without
// leading zeros. In the second case the last byte 0x04 gives the single digit 4, so the text has
// 15 digits and not 16. An id of zero still prints one digit.
TEST(MinisignKeyId, IsPrintedAsMinisignPrintsIt) {
    struct Case {
        std::array<uint8_t, 8> id;
        const char* text;
    };
    const Case cases[] = {
        {{0x2B, 0x01, 0x21, 0x96, 0xC1, 0x91, 0x68, 0x3A}, "3A6891C19621012B"},
        {{0xCB, 0x31, 0xF7, 0x30, 0x4A, 0xDB, 0x5F, 0x04}, "45FDB4A30F731CB"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(key_id_text(c.id), c.text);
}
