#pragma once
// The desktop's Secret Service (libsecret), reduced to what the token key needs: one secret
// text looked up and stored by a purpose attribute under a schema of our own.

#include <string>
#include <string_view>

namespace quillary {

enum class SecretAnswer { Found, NotFound, Unavailable };

struct SecretLookup {
    SecretAnswer answer = SecretAnswer::Unavailable;
    std::string secret;
};

SecretLookup secret_service_lookup(std::string_view purpose);
bool secret_service_store(std::string_view purpose, std::string_view label, std::string_view secret);

}  // namespace quillary
