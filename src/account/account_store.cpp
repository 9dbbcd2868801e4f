#include "account/account_store.h"

#include <atomic>
#include <cstdio>
#include <optional>

#include "account/folder_name.h"

#include "core/data_root.h"
#include "core/fs.h"
#include "core/json_fields.h"
#include "core/text.h"
#include "platform/keyring.h"

namespace quillary {
namespace {

std::recursive_mutex g_store_mutex;

// The kit's spec of a record's field list, made once for each record kind (each has one list).
template <class T> const RecordSpec& spec_of(std::string_view name, const std::vector<BoundField<T>>& fields) {
    static const RecordSpec spec = record_spec(name, fields);
    return spec;
}

// The one list of fields of each record of "auth.json", in the order of the file's keys.
const std::vector<BoundField<Org>>& org_fields() {
    static const std::vector<BoundField<Org>> fields = {
        bind_field<Org>({"id", FieldKind::Text}, &Org::id),
        bind_field<Org>({"name", FieldKind::Text}, &Org::name),
        bind_field<Org>({"slug", FieldKind::Text}, &Org::slug),
        bind_field<Org>({"role", FieldKind::Text}, &Org::role),
    };
    return fields;
}

const std::vector<BoundField<Account>>& account_fields() {
    static const std::vector<BoundField<Account>> fields = {
        bind_field<Account>({"email", FieldKind::Text}, &Account::email),
        bind_field<Account>({"token", FieldKind::Text}, &Account::token),
        bind_field<Account>({"org_id", FieldKind::Text}, &Account::org_id),
        bind_record_list<Account>({"orgs", FieldKind::RecordList}, &Account::orgs, spec_of("Org", org_fields()),
                                  org_fields()),
    };
    return fields;
}

const std::vector<BoundField<AuthState>>& auth_fields() {
    static const std::vector<BoundField<AuthState>> fields = {
        bind_field<AuthState>({"api_base", FieldKind::Text}, &AuthState::api_base),
        bind_field<AuthState>({"active_email", FieldKind::Text}, &AuthState::active_email),
        bind_record_list<AuthState>({"accounts", FieldKind::RecordList}, &AuthState::accounts,
                                    spec_of("Account", account_fields()), account_fields()),
        bind_field<AuthState>({"demo", FieldKind::Bool}, &AuthState::demo),
        bind_field<AuthState>({"token", FieldKind::Text}, &AuthState::token),
        bind_field<AuthState>({"org_id", FieldKind::Text}, &AuthState::org_id),
        bind_field<AuthState>({"email", FieldKind::Text}, &AuthState::email),
    };
    return fields;
}

fs::path key_file_path() { return data_root() / "auth.key"; }

std::string unsealed(const std::string& stored) {
    if (stored.rfind(kSealedTokenPrefix, 0) != 0) return stored;
    if (auto token = token_protector(key_file_path()).unseal(stored)) return *token;
    // A sealed token whose key is gone is no token: the account is signed out until the user
    // signs in again. The sealed text is never sent as a token, nor sealed a second time.
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        std::fprintf(stderr, "[auth] a stored token could not be unsealed; its account is signed out\n");
    return {};
}

// The one copy of the store that the process keeps: the last version of "auth.json" read, as
// parsed (tokens still sealed), kept with the identity of the file it came from. Every reader
// goes through it, and the file is read and parsed again only when it is another file now.
class AccountStore {
public:
    AuthState stored(const fs::path& path) {
        std::lock_guard lock(m_mutex);
        refresh(path);
        return m_stored;
    }
    // Whether the file holds something that does not read as a store (an empty file does not
    // count: it held nothing to lose).
    bool damaged(const fs::path& path) {
        std::lock_guard lock(m_mutex);
        refresh(path);
        return m_damaged;
    }
    void forget() {
        std::lock_guard lock(m_mutex);
        m_identity.reset();
    }
    size_t parses() {
        std::lock_guard lock(m_mutex);
        return m_parses;
    }

private:
    void refresh(const fs::path& path) {
        auto identity = file_identity(path);
        if (identity && m_identity && *identity == *m_identity && path == m_path) return;
        m_stored = AuthState{};
        m_damaged = false;
        m_identity.reset();
        m_path = path;
        auto file = read_file_identified(path);
        if (!file.ok()) {
            // A store that is there but cannot be read is as lost to the next save as one that
            // does not parse.
            auto regular = regular_file_identity(path);
            m_damaged = file.failed_with(Fault::Unreadable) && regular && regular->size > 0;
            return;
        }
        ++m_parses;
        auto parsed = is_valid_utf8(file->bytes) ? parse_auth_state(file->bytes) : fail("not UTF-8");
        if (parsed.ok())
            m_stored = std::move(parsed).value();
        else
            m_damaged = !file->bytes.empty();
        m_identity = file->identity;
    }

    std::mutex m_mutex;
    fs::path m_path;
    std::optional<FileIdentity> m_identity;
    AuthState m_stored;
    bool m_damaged = false;
    size_t m_parses = 0;
};

AccountStore& account_store() {
    static AccountStore store;
    return store;
}

// A non-empty store that does not read would otherwise be lost to the next save; it is kept
// under a name of its own so that its accounts can still be recovered by hand.
void keep_broken_store_aside(const fs::path& path) {
    if (!account_store().damaged(path)) return;
    auto aside = keep_file_aside(path);
    if (!aside.ok())
        std::fprintf(stderr, "[auth] auth.json could not be read and could not be kept aside: %s\n",
                     aside.error().c_str());
    else
        std::fprintf(stderr, "[auth] auth.json could not be read; kept it as %s\n", aside->filename().string().c_str());
}

}  // namespace

Result<AuthState> parse_auth_state(std::string_view text) {
    Json r = TRY(read_record(text, spec_of("AuthState", auth_fields())));
    return from_record(r, auth_fields());
}

fs::path auth_path() { return data_root() / "auth.json"; }

AccountStoreLock lock_account_store() { return AccountStoreLock(g_store_mutex); }

AuthState load_auth_sealed() {
    AuthState s = account_store().stored(auth_path());
    if (s.accounts.empty() && !s.token.empty()) s.accounts.push_back(Account{s.email, s.token, s.org_id, {}});
    s.token.clear();
    s.org_id.clear();
    s.email.clear();
    if (!s.accounts.empty() && s.active_email.empty()) s.active_email = s.accounts.front().email;
    return s;
}

AuthState load_auth() {
    auto lock = lock_account_store();
    AuthState s = load_auth_sealed();
    for (Account& a : s.accounts) a.token = unsealed(a.token);
    return s;
}

size_t auth_parses_for_tests() { return account_store().parses(); }

std::string auth_state_json(const AuthState& s) {
    std::string out;
    append_fields(out, s, auth_fields());
    return out;
}

Status try_save_auth(const AuthState& state) {
    auto lock = lock_account_store();
    AuthState sealed = state;
    sealed.token.clear();
    sealed.org_id.clear();
    sealed.email.clear();
    for (Account& a : sealed.accounts) {
        if (a.token.empty()) continue;
        auto s = token_protector(key_file_path()).seal(a.token);
        if (!s.ok()) return fail("could not protect a token: " + s.error());
        a.token = std::move(s).value();
    }
    fs::path path = auth_path();
    keep_broken_store_aside(path);
    Status written = write_file_atomic(path, auth_state_json(sealed), 0600);
    account_store().forget();
    return written;
}

void save_auth(const AuthState& state) {
    auto status = try_save_auth(state);
    if (!status.ok()) std::fprintf(stderr, "[auth] could not save the account store: %s\n", status.error().c_str());
}

Status forget_account(std::string_view email) {
    auto lock = lock_account_store();
    AuthState s = load_auth();
    remove_matching(s.accounts, email);
    if (s.active_email == email) s.active_email = s.accounts.empty() ? std::string() : s.accounts.front().email;
    if (!s.accounts.empty()) {
        Status saved = try_save_auth(s);
        if (!saved.ok()) std::fprintf(stderr, "[auth] could not save the account store: %s\n", saved.error().c_str());
        return saved;
    }
    fs::path path = auth_path();
    keep_broken_store_aside(path);
    std::error_code ec;
    fs::remove(path, ec);
    account_store().forget();
    if (ec && !is_missing(ec)) {
        std::fprintf(stderr, "[auth] could not remove the account store: %s\n", system_text(ec).c_str());
        return fail(system_text(ec));
    }
    return {};
}

const Account* active_account(const AuthState& s) {
    if (s.accounts.empty()) return nullptr;
    for (const Account& a : s.accounts)
        if (a.email == s.active_email) return &a;
    return &s.accounts.front();
}

Account* active_account(AuthState& s) { return const_cast<Account*>(active_account(static_cast<const AuthState&>(s))); }

Json org_to_value(const Org& o) { return fields_value(o, org_fields()); }

Org org_from_json(const Json& v) {
    if (!v.is_object()) return Org{};
    Json record = v;
    return from_record(record, org_fields());
}

std::vector<Org> parse_orgs(const Json* value) {
    std::vector<Org> orgs;
    if (!value || !value->is_array()) return orgs;
    for (const Json& e : *value) orgs.push_back(org_from_json(e));
    return orgs;
}

Json accounts_json(const std::vector<Account>& accounts, std::string_view current_email) {
    Json list = Json::array();
    for (const Account& a : accounts) {
        Json orgs = Json::array();
        for (const Org& o : a.orgs) orgs.push_back(org_to_value(o));
        list.push_back(Json{
            {"email", a.email}, {"orgId", a.org_id}, {"active", a.email == current_email}, {"orgs", std::move(orgs)}});
    }
    return list;
}

void remove_matching(std::vector<Account>& accounts, std::string_view email) {
    std::erase_if(accounts, [&](const Account& a) { return a.email == email; });
}

void remove_matching(Json& array, std::string_view id) {
    if (!array.is_array()) return;
    Json kept = Json::array();
    for (Json& e : array) {
        auto it = e.is_object() ? e.find("id") : e.end();
        bool match = e.is_object() && it != e.end() && it->is_string() && it->get_ref<const std::string&>() == id;
        if (!match) kept.push_back(std::move(e));
    }
    array = std::move(kept);
}

}  // namespace quillary
