/*
 * Turns the service's sign-in and session answers into changes of the stored accounts, and reads
 * the store back as the page's status. A change takes the account-store lock, loads the store,
 * alters that copy and saves it, so that two changes cannot overwrite each other. Service calls
 * are made before the lock is taken, so a slow network does not hold up other users of the store.
 */
#include "service/sign_in.h"

#include <cstdio>
#include <optional>
#include <string>

#include "account/account_store.h"
#include "core/fs.h"
#include "demo/demo_mode.h"
#include "notebook/data_folder.h"
#include "service/service_call.h"

namespace quillary {
namespace {

Json org_list(const std::vector<Org>& orgs) {
    Json out = Json::array();
    for (const auto& org : orgs) out.push_back(org_to_value(org));
    return out;
}

bool has_org(const std::vector<Org>& orgs, std::string_view id) {
    for (const auto& org : orgs)
        if (org.id == id) return true;
    return false;
}

// Matches the email exactly, case included. The pointer leads into `store.accounts`, so adding an
// account may invalidate it.
Account* find_account(AuthState& store, std::string_view email) {
    for (auto& account : store.accounts)
        if (account.email == email) return &account;
    return nullptr;
}

// Null when `value` is no object or lacks the key. A member holding JSON null still gives a
// pointer, so callers check the type too. The pointer is good only while `value` lives unchanged.
const Json* member(const Json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

}  // namespace

Json auth_status() {
    AuthState store = load_auth();
    // The signed-out answer, with every key present, so the early returns below still give the
    // page a complete object.
    Json status = {
        {"signedIn", false}, {"demo", false},   {"email", ""},           {"orgId", ""},
        {"orgName", ""},     {"hasOrg", false}, {"orgs", Json::array()}, {"accounts", Json::array()},
    };
    // The demo hides stored accounts: `signedIn` stays false and `accounts` stays empty.
    if (store.demo) {
        status["demo"] = true;
        status["orgName"] = std::string(kDemoOrgName);
        return status;
    }
    const Account* active = active_account(store);
    if (!active) return status;
    // An account without a token is still shown with its email and organisations, but as signed
    // out.
    status["signedIn"] = !active->token.empty();
    status["email"] = active->email;
    status["orgId"] = active->org_id;
    // When the chosen id is not in the list, `orgName` stays empty while `hasOrg` is still true.
    for (const auto& org : active->orgs) {
        if (org.id == active->org_id) {
            status["orgName"] = org.name;
            break;
        }
    }
    status["hasOrg"] = !active->org_id.empty();
    status["orgs"] = org_list(active->orgs);
    status["accounts"] = accounts_json(store.accounts, active->email);
    return status;
}

Result<Json> send_sign_in_code(std::string_view email) {
    TRY(api_call("/auth/send-code", Json{{"email", std::string(email)}}, Auth::Anonymous));
    return Json(nullptr);
}

Result<Json> verify_sign_in_code(std::string_view email, std::string_view code) {
    Json answer = TRY(
        api_call("/auth/verify", Json{{"email", std::string(email)}, {"code", std::string(code)}}, Auth::Anonymous));
    const Json* token = member(answer, "token");
    if (!token || !token->is_string() || token->get_ref<const std::string&>().empty())
        return fail(std::string(kVerificationFailed));
    const Json* answered_email = member(answer, "email");
    // The service's form of the email wins over the typed one, and is the key under which the
    // account is found again.
    std::string account_email =
        answered_email && answered_email->is_string() ? answered_email->get<std::string>() : std::string(email);
    std::vector<Org> orgs = parse_orgs(member(answer, "orgs"));

    // Done before the store is loaded below, so the copy written back is one read after the demo
    // ended.
    leave_demo();
    {
        AccountStoreLock lock = lock_account_store();
        AuthState store = load_auth();
        Account* known = find_account(store, account_email);
        std::string org_id;
        // A single organisation is chosen at once. With A and B on offer, an earlier choice of B
        // is kept; an earlier C, or none, leaves the id empty and the choice open.
        if (orgs.size() == 1) {
            org_id = orgs.front().id;
        } else if (known && !known->org_id.empty() && has_org(orgs, known->org_id)) {
            org_id = known->org_id;  // a returning user keeps the organisation chosen before
        }
        Account account{account_email, token->get<std::string>(), org_id, std::move(orgs)};
        // A repeated sign-in replaces the account in place, so an email is not listed twice.
        // `known` must not be used after the push_back, which may move the accounts.
        if (known)
            *known = std::move(account);
        else
            store.accounts.push_back(std::move(account));
        store.active_email = account_email;
        // Failing here also skips the import below, so the local notebook is not moved for an
        // account that was not stored.
        if (Status saved = try_save_auth(store); !saved.ok()) {
            // The page would otherwise show a signed-in user whom the next command finds signed out.
            std::fprintf(stderr, "[auth] the sign-in could not be stored: %s\n", saved.error().c_str());
            return fail(std::string(kAccountNotStored) + saved.error());
        }
    }
    // After the account-store lock is released: the move takes the notebook lock, which is
    // never taken while the account store is held.
    import_local_data();

    // The bearer token stays on this side; the page only reads the organisations.
    if (answer.is_object()) answer.erase("token");
    return answer;
}

Result<Json> refresh_session() {
    // The account whose session is asked about; should the user switch accounts meanwhile, the
    // answer still belongs to this one and must not land on the other.
    std::optional<Account> asked;
    {
        AuthState store = load_auth();
        if (const Account* active = active_account(store)) asked = *active;
    }
    Json answer = TRY(api_call("/auth/session", Json::object(), Auth::Bearer));
    std::vector<Org> orgs = parse_orgs(member(answer, "orgs"));
    // An empty list changes nothing: the organisations stored before stay as they are.
    if (orgs.empty() || !asked) return Json(nullptr);

    AccountStoreLock lock = lock_account_store();
    AuthState store = load_auth();
    if (store.accounts.empty()) return Json(nullptr);
    Account* account = find_account(store, asked->email);
    // The account may have been removed or signed in anew during the call; a different token means
    // the answer belongs to an older session.
    if (!account || account->token != asked->token) return Json(nullptr);
    // A choice that is still listed stays; otherwise the first one is taken, so an empty id with A
    // and B on offer becomes A.
    if (!has_org(orgs, account->org_id)) account->org_id = orgs.front().id;
    account->orgs = std::move(orgs);
    save_auth(store);
    return Json(nullptr);
}

namespace {

Status store_auth(const AuthState& store) {
    Status saved = try_save_auth(store);
    if (!saved.ok()) std::fprintf(stderr, "[auth] could not save the account store: %s\n", saved.error().c_str());
    return saved;
}

}  // namespace

Status set_active_org(std::string_view org_id) {
    AccountStoreLock lock = lock_account_store();
    AuthState store = load_auth();
    Account* active = active_account(store);
    if (!active) return fail(std::string(kNotSignedIn));
    active->org_id = std::string(org_id);
    return store_auth(store);
}

Status switch_account(std::string_view email) {
    AccountStoreLock lock = lock_account_store();
    AuthState store = load_auth();
    // Checked before the change, so `active_email` is not set to an account the store lacks.
    if (!find_account(store, email)) return fail(std::string(kAccountNotFound));
    store.active_email = std::string(email);
    return store_auth(store);
}

Status remove_account(std::string_view email) { return forget_account(email); }

Status logout() {
    AccountStoreLock lock = lock_account_store();
    AuthState store = load_auth();
    if (const Account* active = active_account(store)) {
        std::string email = active->email;
        return forget_account(email);
    }
    // Without accounts the file only holds the demo flag or a base override; both go with it.
    std::error_code ec;
    std::filesystem::remove(auth_path(), ec);
    // A file that is already gone counts as a successful logout.
    if (ec && !is_missing(ec)) return fail(system_text(ec));
    return {};
}

}  // namespace quillary
