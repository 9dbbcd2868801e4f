#pragma once
// Sign-in by e-mailed code, the stored accounts and their organisations, and the sign-in
// status the page shows. Every operation reads "auth.json" afresh and writes it back before it
// answers; nothing is kept in memory between calls.

#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace quillary {

inline constexpr std::string_view kVerificationFailed = "Verification failed.";
inline constexpr std::string_view kAccountNotFound = "Account not found.";
inline constexpr std::string_view kAccountNotStored = "Signed in, but the account could not be saved: ";

// The AuthStatus object: signedIn, demo, email, orgId, orgName, hasOrg, orgs, accounts.
Json auth_status();

// Asks the service to e-mail a sign-in code. Blocking (a service call).
Result<Json> send_sign_in_code(std::string_view email);

// Checks the code, ends the demo, stores the account as the active one and moves the signed-out
// notebook into it. Answers the service's answer without its "token". Blocking.
Result<Json> verify_sign_in_code(std::string_view email, std::string_view code);

// Replaces the active account's organisations with the service's current list. Blocking.
Result<Json> refresh_session();

// Each fails with the system's text when the change could not be stored: answering success
// would leave the user with the old account, or still signed in, at the next start.
Status set_active_org(std::string_view org_id);
Status switch_account(std::string_view email);
Status remove_account(std::string_view email);
Status logout();

}  // namespace quillary
