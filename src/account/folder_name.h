#pragma once
// The name of the current notebook's folder under <data root>/accounts: "demo" in the demo
// mode, "local" when signed out, else a readable slug of the active e-mail address plus a hash
// of the whole address (the slug alone folds "a.b" and "a-b" together).

#include <cstdint>
#include <string>
#include <string_view>

namespace quillary {

// "demo", "local" or "<slug>-<8 hex digits>" for the current account, from "auth.json". Only the
// demo flag and the e-mail addresses are read; no token is unsealed. The store's one copy of the
// file is followed (account_store.h), so a sign-in or an account switch, in this process or
// another, takes effect with the next call.
std::string account_folder_name();
// The folder name for one e-mail address: "abc" gives "abc-895a251d"; an empty one "local".
std::string account_folder_for_email(std::string_view email);

// Appends the slug of `text`: ASCII letters and digits kept, every other character one "-".
void slugify(std::string_view text, std::string& out);
// SipHash-1-3 with an all-zero key.
uint64_t siphash13(std::string_view bytes);

}  // namespace quillary
