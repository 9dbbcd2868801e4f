#include "account/folder_name.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>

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

namespace {

// The folder of a store as stored, decided as load_auth and active_account would decide it,
// but from the e-mail addresses alone: no token is unsealed to name a folder.
std::string folder_of_stored(const AuthState& stored) {
    if (stored.demo) return "demo";
    if (stored.accounts.empty()) {
        // The older single-account layout counts as an account only with a token.
        return stored.token.empty() ? std::string("local") : account_folder_for_email(stored.email);
    }
    const std::string& active = stored.active_email.empty() ? stored.accounts.front().email : stored.active_email;
    for (const Account& a : stored.accounts)
        if (a.email == active) return account_folder_for_email(a.email);
    return account_folder_for_email(stored.accounts.front().email);
}

struct FolderNameCache {
    std::mutex mutex;
    fs::path path;
    std::optional<FileIdentity> identity;
    std::string name;
};

FolderNameCache& folder_name_cache() {
    static FolderNameCache cache;
    return cache;
}

}  // namespace

std::string account_folder_name() {
    fs::path path = auth_path();
    auto& cache = folder_name_cache();
    std::lock_guard lock(cache.mutex);
    // Every command asks; an unchanged file (same inode, size and time) keeps its answer.
    auto identity = file_identity(path);
    if (identity && cache.identity && *cache.identity == *identity && cache.path == path) return cache.name;
    AuthState stored;
    cache.identity.reset();
    if (auto file = read_file_identified(path); file.ok()) {
        if (is_valid_utf8(file->bytes))
            if (auto parsed = parse_auth_state(file->bytes); parsed.ok()) stored = std::move(parsed).value();
        cache.identity = file->identity;
    }
    cache.path = path;
    cache.name = folder_of_stored(stored);
    return cache.name;
}

void forget_account_folder_name() {
    auto& cache = folder_name_cache();
    std::lock_guard lock(cache.mutex);
    cache.identity.reset();
}

}  // namespace quillary
