#pragma once
// Tokens at rest. A random key is kept in the desktop's Secret Service (libsecret); where no
// Secret Service answers, in a key file with mode 0600 beside the data. Tokens are sealed with
// that key (libsodium secretbox) into text with a versioned prefix, so that a sealed token is
// told apart from one an older store wrote in the clear.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillary {

class TokenProtector {
public:
    virtual ~TokenProtector() = default;
    // The sealed text of a token. Fails when no key can be had.
    virtual Result<std::string> seal(std::string_view token) = 0;
    // The token inside a sealed text; nothing when the text is not one this protector opens.
    virtual std::optional<std::string> unseal(std::string_view stored) = 0;
};

// The protector whose fallback key lives in `key_file` (beside the data). The Secret Service
// key is looked up once per process; the key file is read once per path.
TokenProtector& token_protector(const std::filesystem::path& key_file);

// Replaces the process-wide protector (tests); null restores the real one.
void set_token_protector_for_tests(std::unique_ptr<TokenProtector> protector);

// A protector for tests: a fixed key in memory, the same sealed form as the real one.
std::unique_ptr<TokenProtector> make_fake_token_protector();

// The prefix of every sealed token.
inline constexpr std::string_view kSealedTokenPrefix = "qs1:";

}  // namespace quillary
