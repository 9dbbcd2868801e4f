// The names of the account folders: a readable slug of the e-mail address plus a hash of the
// whole address, because the slug alone folds "a.b" and "a-b" together.
#include <cstdint>
#include <cstdio>

#include "core/text.h"
#include "notebook/data_folder.h"
#include "service/account_store.h"

namespace quillary {
namespace {

constexpr size_t kSlugLength = 48;

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    uint64_t v0 = 0x736f6d6570736575ULL;
    uint64_t v1 = 0x646f72616e646f6dULL;
    uint64_t v2 = 0x6c7967656e657261ULL;
    uint64_t v3 = 0x7465646279746573ULL;

    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void compress(uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

}  // namespace

uint64_t siphash13(std::string_view bytes) {
    SipState s;  // the key is all zero, so the initial state is the constants alone
    size_t full = bytes.size() / 8 * 8;
    for (size_t i = 0; i < full; i += 8) {
        uint64_t m = 0;
        for (int k = 7; k >= 0; --k) m = (m << 8) | static_cast<unsigned char>(bytes[i + k]);
        s.compress(m);
    }
    uint64_t last = static_cast<uint64_t>(bytes.size() & 0xff) << 56;
    for (size_t i = full; i < bytes.size(); ++i)
        last |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * (i - full));
    s.compress(last);
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

void slugify(std::string_view text, std::string& out) {
    for (char32_t c : code_points(text)) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        out += keep ? static_cast<char>(c) : '-';
    }
}

std::string account_folder_for_email(std::string_view email) {
    std::string lower = to_lower_full(email);
    if (lower.empty()) return "local";
    std::string name;
    slugify(lower, name);
    if (name.size() > kSlugLength) name.resize(kSlugLength);
    // The hash covers the whole address followed by 0xFF, the terminator a string's hash adds.
    std::string hashed = lower;
    hashed += '\xff';
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(siphash13(hashed) & 0xffffffffULL));
    name += '-';
    name += hex;
    return name;
}

std::string account_folder_name() {
    AuthState auth = load_auth();
    if (auth.demo) return "demo";
    const Account* account = active_account(auth);
    if (!account) return "local";
    return account_folder_for_email(account->email);
}

}  // namespace quillary
