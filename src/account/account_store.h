#pragma once
// The account store: "auth.json" in the data root. Every operation sees the file as it is now:
// one copy of it is kept, by the identity of the file, and read again whenever the file changed
// (in this process or another).
//
// Tokens are plain text in memory; on disk each account token is sealed by the TokenProtector
// (src/platform/keyring.h). A token written in the clear by an older store still reads and is
// sealed by the next save. The file is written atomically with mode 0600.
//
// Lock order: the account-store lock may be taken while the notebook lock is held, never the
// other way round; never hold it across a network call. load_auth, save_auth and
// forget_account take it themselves; a caller doing load-change-save holds it around the whole
// sequence (the mutex is recursive).

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace quillary {

struct Org {
    std::string id;
    std::string name;
    std::string slug;
    std::string role;
    bool operator==(const Org&) const = default;
};

struct Account {
    std::string email;
    std::string token;
    std::string org_id;
    std::vector<Org> orgs;
    bool operator==(const Account&) const = default;
};

struct AuthState {
    std::string api_base;
    std::string active_email;
    std::vector<Account> accounts;
    bool demo = false;
    // The older single-account layout; only read, always written empty.
    std::string token;
    std::string org_id;
    std::string email;
    bool operator==(const AuthState&) const = default;
};

// The strict reader of "auth.json": object or positional array form at every level, unknown
// keys skipped, a repeated field or a value of the wrong kind (null included) failing the whole
// read. Tokens come out exactly as stored (not unsealed).
Result<AuthState> parse_auth_state(std::string_view text);

// Reads and normalises the store: the older single-account keys become an account, then are
// cleared; active_email falls back to the first account. A missing or unreadable file is the
// empty store. Tokens come out unsealed.
AuthState load_auth();

// The same store without unsealing a token (they stay as stored): what naming the notebook's
// folder reads. Both come from one copy of the file, parsed again only when the file changed.
AuthState load_auth_sealed();
// Tests only: how many times "auth.json" has been read and parsed in this process.
size_t auth_parses_for_tests();

// Writes the whole store (tokens sealed, mode 0600). A broken non-empty file is first kept
// aside as "auth.json.bad-<ms>". try_save_auth reports a failure; save_auth logs it on stderr
// with "[auth] " and goes on.
Status try_save_auth(const AuthState& state);
void save_auth(const AuthState& state);

// Removes every account with exactly this e-mail, moves active_email on when it named one, and
// saves; deletes "auth.json" when no account remains. Fails with the system's text when the
// store could not be written or deleted (logged on stderr with "[auth] ").
Status forget_account(std::string_view email);

// The first account whose email equals active_email, else the first account; null without
// accounts.
const Account* active_account(const AuthState& state);
Account* active_account(AuthState& state);

std::filesystem::path auth_path();

using AccountStoreLock = std::unique_lock<std::recursive_mutex>;
AccountStoreLock lock_account_store();

// ---- Account and organisation records of the sign-in status --------------------------------

// {"id","name","slug","role"}, every member a string.
Json org_to_value(const Org& org);
// Each of id, name, slug and role from the member of that name when it is a string, else "".
Org org_from_json(const Json& value);
// One Org per element of an array; anything else (absent, null, an object) gives none.
std::vector<Org> parse_orgs(const Json* value);
// One {"email","orgId","active","orgs"} per account, in stored order; active when the e-mail
// equals `current_email` byte for byte.
Json accounts_json(const std::vector<Account>& accounts, std::string_view current_email);
// Removes every account whose email equals `email` byte for byte; the others keep their order.
void remove_matching(std::vector<Account>& accounts, std::string_view email);
// Removes every element whose "id" member is a string equal to `id`; the others, those without
// a string "id" included, keep their order (the demo CRM merge).
void remove_matching(Json& array, std::string_view id);

// Written form of the store (tokens as given: the caller seals them first).
std::string auth_state_json(const AuthState& state);

}  // namespace quillary
