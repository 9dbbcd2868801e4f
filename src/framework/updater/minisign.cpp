/*
 * Parses minisign public keys and signatures and checks a package against them with libsodium.
 * Parsing only sorts bytes into the two structs; nothing in a signature is proven until a verify
 * function has accepted it. Package checks run in a fixed order: key id, then the signature over
 * the package or its hash, then the global signature, which covers the first signature and the
 * trusted comment. The in-memory and the file check must hash alike, since both test the same kind
 * of signature. signed_timestamp() reads the trusted comment without checking it, so a
 * verification must come first.
 */
#include "framework/updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "core/fs.h"

namespace quillary {

// Only the start of its message: check_key_id() appends both key ids. The two texts below are
// returned whole.
const char* const kSignatureKeyMismatchText = "the update was signed with another key";
const char* const kSignatureMismatchText = "the update's signature does not match the downloaded package";
const char* const kTrustedCommentMismatchText = "the update's signature has an altered trusted comment";

namespace {

// The space at the end belongs to both prefixes, so it never becomes part of the comment that is
// verified.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// sodium_init() gives 0 the first time, 1 when it was already done and -1 on failure. The static
// runs it once, and a failure is remembered as well.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Standard Base64, with or without its padding; surrounding white space is ignored.
Result<std::vector<uint8_t>> decode_base64(std::string_view text, std::string_view what) {
    while (!text.empty() && std::strchr(" \t\r\n", text.back())) text.remove_suffix(1);
    while (!text.empty() && std::strchr(" \t\r\n", text.front())) text.remove_prefix(1);
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // Four characters carry three bytes, and the 3 extra bytes cover the rounding: the 56
    // characters of a key get 45 bytes of room for 42. The real length is set after decoding.
    std::vector<uint8_t> out(text.size() * 3 / 4 + 3);
    size_t length = 0;
    // With no characters to ignore and no end pointer, libsodium refuses text it cannot read to
    // its end, so white space in the middle is an error.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0)
        return fail(std::string(what) + " is not valid Base64");
    out.resize(length);
    return out;
}

// The lines of a minisign file, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, which must outlive them. Blank lines at the end are dropped,
    // but one in the middle stays and counts towards the line numbers the parsers test.
    std::vector<std::string_view> out;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        // The last line may lack its line end. Without this break, npos + 1 would wrap to 0,
        // nothing would be removed and the loop would never finish.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool verify_ed25519(const std::array<uint8_t, 64>& sig, const uint8_t* message, size_t size,
                    const std::array<uint8_t, 32>& pk) {
    return crypto_sign_verify_detached(sig.data(), message, size, pk.data()) == 0;
}

Status verify_global(const MinisignKey& key, const MinisignSignature& sig) {
    // The trusted comment is signed together with the file's signature, so neither can be
    // taken from another signature file.
    std::string bound(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
    bound += sig.trusted_comment;
    if (!verify_ed25519(sig.global_signature, reinterpret_cast<const uint8_t*>(bound.data()), bound.size(),
                        key.public_key))
        return fail(kTrustedCommentMismatchText);
    return Status();
}

// The id is only a label and proves nothing; comparing it first lets a wrong key be reported as
// such instead of as a damaged package.
Status check_key_id(const MinisignKey& key, const MinisignSignature& sig) {
    if (key.key_id != sig.key_id)
        return fail(std::string(kSignatureKeyMismatchText) + " (key id " + key_id_text(sig.key_id) + ", expected " +
                    key_id_text(key.key_id) + ")");
    return Status();
}

}  // namespace

std::string key_id_text(const std::array<uint8_t, 8>& key_id) {
    // minisign stores the id little-endian and prints it as one 64-bit hex number without
    // leading zeros, as in its key files' comment lines.
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Testing before the decrement lets the unsigned index run from 7 down to 0 without wrapping.
    // Bytes 34 12 followed by six zeros give "0000000000001234", which is then cut to "1234".
    for (size_t i = key_id.size(); i-- > 0;) {
        out += digits[key_id[i] >> 4];
        out += digits[key_id[i] & 15];
    }
    size_t first = out.find_first_not_of('0');
    // An id of zeros alone would leave nothing, so it is shown as "0".
    return first == std::string::npos ? "0" : out.substr(first);
}

Result<MinisignKey> parse_minisign_key(std::string_view text) {
    if (!sodium_ready()) return fail("the signature library could not be initialised");
    auto lines = lines_of(text);
    // The comment line is optional, and it is dropped unread because no signature covers it. A
    // bare key line is accepted as well.
    if (lines.size() == 2 && starts_with(lines[0], kUntrustedPrefix)) lines.erase(lines.begin());
    if (lines.size() != 1) return fail("the public key is not a minisign public key");
    auto bytes = TRY(decode_base64(lines[0], "the public key"));
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the Ed25519 key, hence the
    // offsets 2 and 10 below.
    if (bytes.size() != 42) return fail("the public key is not a minisign public key");
    if (bytes[0] != 'E' || bytes[1] != 'd') return fail("the public key uses an unknown algorithm");
    MinisignKey key;
    std::memcpy(key.key_id.data(), bytes.data() + 2, 8);
    std::memcpy(key.public_key.data(), bytes.data() + 10, 32);
    return key;
}

// Here the whole key file is wrapped in Base64 once more, so the key line inside it is decoded a
// second time. The view into `file` is fine because the parser copies the bytes it keeps.
Result<MinisignKey> parse_minisign_key_base64(std::string_view base64_text) {
    auto file = TRY(decode_base64(base64_text, "the public key"));
    return parse_minisign_key(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
    if (!sodium_ready()) return fail("the signature library could not be initialised");
    auto lines = lines_of(text);
    // The four lines are the untrusted comment, the signature, the trusted comment and the global
    // signature, in that order.
    if (lines.size() != 4 || !starts_with(lines[0], kUntrustedPrefix) || !starts_with(lines[2], kTrustedPrefix))
        return fail("the update's signature is not a minisign signature");
    auto sig = TRY(decode_base64(lines[1], "the update's signature"));
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
    if (sig.size() != 74) return fail("the update's signature is not a minisign signature");
    MinisignSignature out;
    // "ED" means that the BLAKE2b hash of the package was signed, "Ed" that the package itself
    // was. The letter case alone decides which check is run later.
    if (sig[0] == 'E' && sig[1] == 'D') {
        out.prehashed = true;
    } else if (sig[0] == 'E' && sig[1] == 'd') {
        out.prehashed = false;
    } else {
        return fail("the update's signature uses an unknown algorithm");
    }
    std::memcpy(out.key_id.data(), sig.data() + 2, 8);
    std::memcpy(out.signature.data(), sig.data() + 10, 64);
    // Kept without its prefix, because the global signature covers only the text after it.
    out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    auto global = TRY(decode_base64(lines[3], "the update's signature"));
    // The global signature is the bare 64 bytes, with no algorithm or key id before it.
    if (global.size() != 64) return fail("the update's signature is not a minisign signature");
    std::memcpy(out.global_signature.data(), global.data(), 64);
    return out;
}

Result<MinisignSignature> parse_minisign_signature_base64(std::string_view base64_text) {
    auto file = TRY(decode_base64(base64_text, "the update's signature"));
    return parse_minisign_signature(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
}

// Needs no package and says nothing about one: success means only that the key's owner signed this
// comment together with this file signature.
Status verify_trusted_comment(const MinisignKey& key, const MinisignSignature& sig) {
    if (!sodium_ready()) return fail("the signature library could not be initialised");
    TRY_STATUS(check_key_id(key, sig));
    return verify_global(key, sig);
}

Status verify_minisign(const MinisignKey& key, const MinisignSignature& sig, std::string_view message) {
    if (!sodium_ready()) return fail("the signature library could not be initialised");
    TRY_STATUS(check_key_id(key, sig));
    const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
    bool good;
    if (sig.prehashed) {
        uint8_t digest[crypto_generichash_BYTES_MAX];
        // Unkeyed and at the full 64 bytes, as minisign hashes; another length would make every
        // prehashed signature fail.
        crypto_generichash(digest, sizeof digest, bytes, message.size(), nullptr, 0);
        good = verify_ed25519(sig.signature, digest, sizeof digest, key.public_key);
    } else {
        good = verify_ed25519(sig.signature, bytes, message.size(), key.public_key);
    }
    if (!good) return fail(kSignatureMismatchText);
    // A matching package is not enough: an altered trusted comment still fails the whole check.
    return verify_global(key, sig);
}

Status verify_minisign_file(const MinisignKey& key, const MinisignSignature& sig, const std::filesystem::path& path) {
    if (!sodium_ready()) return fail("the signature library could not be initialised");
    TRY_STATUS(check_key_id(key, sig));
    if (!sig.prehashed) {
        // The legacy algorithm signs the message itself, which Ed25519 needs whole.
        auto content = TRY(read_file(path));
        return verify_minisign(key, sig, content);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("the downloaded update could not be read: " + path.string());
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> buffer(1 << 16);
    // The last piece is usually short, which ends the loop, but its bytes still count. A file of
    // 70000 bytes is hashed as 65536 and then 4464.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        auto got = in.gcount();
        if (got > 0) crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(buffer.data()), size_t(got));
    }
    // Reaching the end also sets the stream's fail bit, so only bad() tells a real read error from
    // a normal finish.
    if (in.bad()) return fail("the downloaded update could not be read: " + path.string());
    uint8_t digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, digest, sizeof digest);
    if (!verify_ed25519(sig.signature, digest, sizeof digest, key.public_key)) return fail(kSignatureMismatchText);
    return verify_global(key, sig);
}

// Walks the tab-separated fields, and the first timestamp field decides: "timestamp:1700000000", a
// tab and "file:a" give 1700000000. A malformed number gives nullopt, with no search for a later
// one.
std::optional<int64_t> signed_timestamp(const MinisignSignature& sig) {
    constexpr std::string_view kField = "timestamp:";
    std::string_view rest = sig.trusted_comment;
    while (!rest.empty()) {
        size_t end = rest.find('\t');
        std::string_view field = rest.substr(0, end);
        if (field.substr(0, kField.size()) == kField) {
            std::string_view digits = field.substr(kField.size());
            // At most 18 digits stay below 2^63, so the sum below cannot overflow. Signs and
            // spaces are refused as non-digits.
            if (digits.empty() || digits.size() > 18) return std::nullopt;
            int64_t value = 0;
            for (char c : digits) {
                if (c < '0' || c > '9') return std::nullopt;
                value = value * 10 + (c - '0');
            }
            return value;
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

}  // namespace quillary
