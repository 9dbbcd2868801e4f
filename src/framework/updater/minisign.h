#pragma once
// minisign public keys and signatures, and the check of a file against them: the prehashed
// ("ED", BLAKE2b-512 of the file, then Ed25519) and the legacy ("Ed", Ed25519 of the file itself)
// algorithms, the key id, and the global signature that binds the trusted comment.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillary {

struct MinisignKey {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> public_key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED"; false for the legacy "Ed"
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<uint8_t, 64> global_signature{};
};

extern const char* const kSignatureKeyMismatchText;
extern const char* const kSignatureMismatchText;
extern const char* const kTrustedCommentMismatchText;

// A key id as minisign prints it: upper-case hex, most significant digit first, no leading zeros.
std::string key_id_text(const std::array<uint8_t, 8>& key_id);

// Reads a public-key file's text (an untrusted comment line, then the Base64 key line), or the
// Base64 key line alone.
Result<MinisignKey> parse_minisign_key(std::string_view text);
// The updater's `pubkey` setting: the Base64 text of a public-key file.
Result<MinisignKey> parse_minisign_key_base64(std::string_view base64_text);

// Reads a signature file's text (four lines: untrusted comment, signature, trusted comment,
// global signature).
Result<MinisignSignature> parse_minisign_signature(std::string_view text);
// A release manifest's `signature`: the Base64 text of a signature file.
Result<MinisignSignature> parse_minisign_signature_base64(std::string_view base64_text);

// The signing time minisign puts in the trusted comment ("timestamp:<seconds since the epoch>",
// then tab-separated fields such as "file:<name>"), or nothing when the comment has none. Only
// to be trusted once the signature has been verified.
std::optional<int64_t> signed_timestamp(const MinisignSignature& sig);

// Succeeds only when the signature was made with `key` and its trusted comment is the one that
// was signed; the file itself is not looked at. Enough to trust `signed_timestamp` before a
// package is downloaded.
Status verify_trusted_comment(const MinisignKey& key, const MinisignSignature& sig);

// Succeeds only when the signature was made with `key` over `message` and its trusted comment
// is the one that was signed.
Status verify_minisign(const MinisignKey& key, const MinisignSignature& sig, std::string_view message);
// The same for a file on disk; a prehashed signature is checked while the file is read in
// pieces, so a large package is never held in memory whole.
Status verify_minisign_file(const MinisignKey& key, const MinisignSignature& sig, const std::filesystem::path& path);

}  // namespace quillary
