// Sealing tokens: libsodium secretbox under a random 32-byte key that lives in the Secret
// Service, or where none answers, in a key file (mode 0600) beside the data.
//
// Sealed form: "qs1:" followed by standard base64 of nonce || box. Unsealing tries every key
// that exists (keyring and file), so tokens sealed while one of them was in use stay readable
// when the other comes or goes.
#include "platform/keyring.h"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "core/base64.h"
#include "core/durable_file.h"
#include "core/fs.h"
#include "platform/secret_service.h"

namespace quillary {
namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

constexpr std::string_view kKeyPurpose = "token-key";
constexpr std::string_view kKeyLabel = "Quillary: key for the stored sign-in tokens";

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
    auto bytes = decode_base64(text);
    if (!bytes.ok()) return std::nullopt;
    return std::move(bytes).value();
}

std::optional<Key> key_from_text(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    auto bytes = from_base64(text);
    if (!bytes || bytes->size() != crypto_secretbox_KEYBYTES) return std::nullopt;
    Key key;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

Key random_key() {
    Key key;
    randombytes_buf(key.data(), key.size());
    return key;
}

std::string seal_with(const Key& key, std::string_view token) {
    std::vector<unsigned char> buf(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + token.size());
    randombytes_buf(buf.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(buf.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(token.data()), token.size(), buf.data(), key.data());
    return std::string(kSealedTokenPrefix) + encode_base64(buf);
}

std::optional<std::string> unseal_with(const Key& key, const std::vector<unsigned char>& sealed) {
    if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
    std::string out(sealed.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()),
                                   sealed.data() + crypto_secretbox_NONCEBYTES,
                                   sealed.size() - crypto_secretbox_NONCEBYTES, sealed.data(), key.data()) != 0)
        return std::nullopt;
    return out;
}

std::optional<std::vector<unsigned char>> sealed_bytes(std::string_view stored) {
    if (stored.substr(0, kSealedTokenPrefix.size()) != kSealedTokenPrefix) return std::nullopt;
    return from_base64(stored.substr(kSealedTokenPrefix.size()));
}

// Whether `name` is a temporary of the key file at `key_name` that a killed process left: the
// write temporaries' own form, or "<key>.new-<pid>" that earlier versions wrote.
bool is_stale_key_temporary(std::string_view name, std::string_view key_name) {
    if (name.size() <= key_name.size() || name.substr(0, key_name.size()) != key_name) return false;
    std::string_view rest = name.substr(key_name.size());
    constexpr std::string_view kOldMark = ".new-";
    if (rest.substr(0, kOldMark.size()) == kOldMark)
        return is_stale_write_temporary(std::string(key_name) + ".tmp-" + std::string(rest.substr(kOldMark.size())) +
                                        "-0");
    return rest.substr(0, 5) == ".tmp-" && is_stale_write_temporary(name);
}

// Removes the key file's temporaries that a kill during its creation left beside it. Nobody else
// will finish or remove them, and each holds a key.
void remove_stale_key_temporaries(const fs::path& path) {
    auto names = list_folder(path.parent_path());
    if (!names.ok()) return;
    std::string key_name = path.filename().string();
    for (const std::string& name : *names)
        if (is_stale_key_temporary(name, key_name)) (void)remove_file(path.parent_path() / name);
}

// Reads the key file, or creates it when missing. Creation writes a private temporary file and
// links it into place, so two processes starting at once end up with one key.
std::optional<Key> file_key(const fs::path& path, bool create) {
    if (auto text = read_file(path); text.ok()) return key_from_text(*text);
    if (!create) return std::nullopt;
    Key key = random_key();
    std::string text = encode_base64(key) + "\n";
    auto file = DurableFile::create(path, 0600);
    if (!file.ok()) return std::nullopt;
    bool placed = file->write(text).ok() && file->commit(DurableFile::Placement::KeepExisting).ok();
    if (!placed) {
        if (auto again = read_file(path); again.ok()) return key_from_text(*again);
        return std::nullopt;
    }
    std::fprintf(stderr, "[auth] no Secret Service answered; the key of the stored tokens is kept in %s (mode 0600)\n",
                 path.filename().string().c_str());
    return key;
}

class SodiumProtector final : public TokenProtector {
public:
    explicit SodiumProtector(fs::path key_file) : m_key_file(std::move(key_file)) {}

    Result<std::string> seal(std::string_view token) override {
        if (!sodium_ready()) return fail("libsodium could not be initialised");
        std::lock_guard lock(m_mutex);
        if (auto key = keyring_key(true)) return seal_with(*key, token);
        if (auto key = cached_file_key(true)) return seal_with(*key, token);
        return fail("no key for the stored tokens could be kept");
    }

    std::optional<std::string> unseal(std::string_view stored) override {
        if (!sodium_ready()) return std::nullopt;
        auto sealed = sealed_bytes(stored);
        if (!sealed) return std::nullopt;
        std::lock_guard lock(m_mutex);
        if (auto key = keyring_key(false))
            if (auto token = unseal_with(*key, *sealed)) return token;
        if (auto key = cached_file_key(false))
            if (auto token = unseal_with(*key, *sealed)) return token;
        return std::nullopt;
    }

private:
    // The Secret Service is asked once per process; its answer (or its absence) is kept.
    std::optional<Key> keyring_key(bool create) {
        static std::mutex keyring_mutex;
        static bool asked = false;
        static bool available = false;
        static std::optional<Key> key;
        std::lock_guard lock(keyring_mutex);
        if (!asked) {
            asked = true;
            SecretLookup found = secret_service_lookup(kKeyPurpose);
            available = found.answer != SecretAnswer::Unavailable;
            if (found.answer == SecretAnswer::Found) key = key_from_text(found.secret);
        }
        if (!key && available && create) {
            Key fresh = random_key();
            if (secret_service_store(kKeyPurpose, kKeyLabel, encode_base64(fresh)))
                key = fresh;
            else
                available = false;
        }
        return key;
    }

    std::optional<Key> cached_file_key(bool create) {
        if (!m_swept) {
            m_swept = true;
            remove_stale_key_temporaries(m_key_file);
        }
        if (!m_file_key) m_file_key = file_key(m_key_file, create);
        return m_file_key;
    }

    fs::path m_key_file;
    std::mutex m_mutex;
    std::optional<Key> m_file_key;
    bool m_swept = false;
};

class FakeProtector final : public TokenProtector {
public:
    FakeProtector() { m_key.fill(0x42); }
    Result<std::string> seal(std::string_view token) override {
        if (!sodium_ready()) return fail("libsodium could not be initialised");
        return seal_with(m_key, token);
    }
    std::optional<std::string> unseal(std::string_view stored) override {
        if (!sodium_ready()) return std::nullopt;
        auto sealed = sealed_bytes(stored);
        if (!sealed) return std::nullopt;
        return unseal_with(m_key, *sealed);
    }

private:
    Key m_key;
};

std::mutex g_protectors_mutex;
std::unique_ptr<TokenProtector> g_test_protector;
std::map<fs::path, std::unique_ptr<TokenProtector>> g_protectors;

}  // namespace

TokenProtector& token_protector(const fs::path& key_file) {
    std::lock_guard lock(g_protectors_mutex);
    if (g_test_protector) return *g_test_protector;
    auto& slot = g_protectors[key_file];
    if (!slot) slot = std::make_unique<SodiumProtector>(key_file);
    return *slot;
}

void set_token_protector_for_tests(std::unique_ptr<TokenProtector> protector) {
    std::lock_guard lock(g_protectors_mutex);
    g_test_protector = std::move(protector);
}

std::unique_ptr<TokenProtector> make_fake_token_protector() { return std::make_unique<FakeProtector>(); }

}  // namespace quillary
