#include "notebook/data_folder.h"

#include <atomic>
#include <cstdlib>
#include <vector>

#include "account/account_store.h"
#include "core/fs.h"
#include "core/text.h"

namespace quillary {
namespace {

std::recursive_mutex g_notebook_mutex;

// The migration's once-guard, set under the notebook lock, so that a caller arriving while the
// migration runs waits for it (and tests can run it again).
std::atomic<bool> g_migrated{false};

void create_quietly(const fs::path& dir) { (void)create_dirs(dir); }

// Any kind of entry counts, a dangling link included.
bool exists_entry(const fs::path& p) {
    std::error_code ec;
    auto type = fs::symlink_status(p, ec).type();
    return type != fs::file_type::not_found && type != fs::file_type::none;
}

fs::path accounts_root() { return data_root() / "accounts"; }

// Every way into the account folders passes here: the first caller moves the older layout
// before anyone reads or creates an account folder (a "notes" folder made first would keep the
// older notes from moving); callers arriving meanwhile wait for it.
fs::path migrated_accounts_root() {
    if (!g_migrated.load()) {
        auto lock = lock_notebook();
        if (!g_migrated.load()) {
            migrate_root_data();
            g_migrated.store(true);
        }
    }
    return accounts_root();
}

fs::path ensured_account_dir() {
    fs::path dir = migrated_accounts_root() / account_folder_name();
    create_quietly(dir);
    return dir;
}

fs::path sub_dir(const char* name) {
    fs::path dir = ensured_account_dir() / name;
    create_quietly(dir);
    return dir;
}

}  // namespace

fs::path account_dir() { return ensured_account_dir(); }
fs::path notes_dir() { return sub_dir("notes"); }
fs::path trash_dir() { return sub_dir("trash"); }
fs::path threads_dir() { return sub_dir("threads"); }
fs::path demo_dir() { return migrated_accounts_root() / "demo"; }
fs::path local_dir() { return migrated_accounts_root() / "local"; }

NotebookLock lock_notebook() { return NotebookLock(g_notebook_mutex); }

void reset_root_migration_for_tests() {
    auto lock = lock_notebook();
    g_migrated.store(false);
}

void migrate_root_data() {
    auto lock = lock_notebook();
    fs::path root = data_root();
    static const char* const kItems[] = {"notes", "trash", "threads", "spaces.json"};
    bool any = false;
    for (const char* item : kItems) any = any || exists_entry(root / item);
    if (!any) return;
    // The demo folder is discarded whenever the demo mode is entered or left, so the older
    // notebook goes to the signed-out folder while the demo mode is on.
    std::string name = account_folder_name();
    fs::path dest = accounts_root() / (name == "demo" ? std::string("local") : name);
    if (!create_dirs(dest).ok()) return;
    std::error_code ec;
    for (const char* item : kItems) {
        fs::path from = root / item;
        fs::path to = dest / item;
        if (!exists_entry(from) || exists_entry(to)) continue;
        fs::rename(from, to, ec);
    }
}

void import_local_data() {
    auto lock = lock_notebook();
    fs::path source = local_dir();
    std::error_code ec;
    if (!fs::is_directory(source, ec)) return;
    AuthState auth = load_auth();
    if (auth.demo) return;
    const Account* account = active_account(auth);
    std::string name = account ? account_folder_for_email(account->email) : std::string("local");
    fs::path dest = accounts_root() / name;
    if (dest.lexically_normal() == source.lexically_normal()) return;
    if (!create_dirs(dest).ok()) return;
    for (const char* sub : {"notes", "trash", "threads"}) {
        fs::path from_dir = source / sub;
        if (!fs::is_directory(from_dir, ec)) continue;
        fs::path to_dir = dest / sub;
        if (!create_dirs(to_dir).ok()) continue;
        // The names are gathered first: renaming entries out of a folder while reading it may
        // make the listing skip or repeat some.
        std::vector<fs::path> names;
        fs::directory_iterator it(from_dir, ec);
        if (ec) continue;
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) names.push_back(it->path().filename());
        for (const fs::path& file : names) {
            fs::path target = to_dir / file;
            if (exists_entry(target)) continue;
            std::error_code rename_ec;
            fs::rename(from_dir / file, target, rename_ec);
        }
    }
    fs::path spaces_from = source / "spaces.json";
    fs::path spaces_to = dest / "spaces.json";
    if (exists_entry(spaces_from) && !exists_entry(spaces_to)) fs::rename(spaces_from, spaces_to, ec);
}

}  // namespace quillary
