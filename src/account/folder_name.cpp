#include "account/folder_name.h"

#include <cstdint>
#include <cstdio>

#include "account/account_store.h"
#include "core/fs.h"
#include "core/siphash.h"
#include "core/text.h"

namespace quillary {
namespace {

constexpr size_t kSlugLength = 48;

}  // namespace

uint64_t siphash13(std::string_view bytes) { return siphash_64(1, 3, 0, 0, bytes); }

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
    // The same decision of the active account as every other reader of the store makes, from
    // the e-mail addresses alone: no token is unsealed to name a folder.
    AuthState stored = load_auth_sealed();
    if (stored.demo) return "demo";
    const Account* active = active_account(stored);
    return active ? account_folder_for_email(active->email) : std::string("local");
}

}  // namespace quillary
