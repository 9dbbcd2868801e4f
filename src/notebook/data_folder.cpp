#include "notebook/data_folder.h"

#include <atomic>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "account/account_store.h"
#include "core/file_lock.h"
#include "core/fs.h"
#include "core/text.h"
#include "notebook/listing_head_start.h"

namespace quillary {
namespace {

std::recursive_mutex g_notebook_mutex;

// The migration's once-guard, set under the notebook lock, so that a caller arriving while the
// migration runs waits for it (and tests can run it again).
std::atomic<bool> g_migrated{false};

void create_quietly(const fs::path& dir) { (void)create_dirs(dir); }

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

// Writes cut short by a kill leave their temporaries; the notes folder's go at its first
// listing, and these where the program starts to use an account: beside "spaces.json", in
// "threads" and in the data folder beside "auth.json" and "settings.json".
void sweep_account_once(const fs::path& dir) {
    sweep_write_temporaries_once(data_root());
    sweep_write_temporaries_once(dir);
    sweep_write_temporaries_once(dir / "threads");
}

fs::path ensured_account_dir() {
    fs::path dir = migrated_accounts_root() / account_folder_name();
    create_quietly(dir);
    sweep_account_once(dir);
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
    for (const char* item : kItems) any = any || entry_exists(root / item);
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
        if (!entry_exists(from) || entry_exists(to)) continue;
        fs::rename(from, to, ec);
    }
}

namespace {

// A spool that a process is recording into holds its lock; it belongs to that process, and
// moving it would leave the recording writing into a folder the next start no longer looks in.
std::optional<FileLock> unless_owned(const fs::path& entry, bool& owned) {
    fs::path lock = entry / std::string(kSpoolOwnerLock);
    owned = false;
    if (!entry_exists(lock)) return std::nullopt;
    // A lock file that cannot be opened is treated as held: the spool is left where it is.
    auto taken = FileLock::try_acquire(lock);
    owned = !taken.ok() || !taken->has_value();
    if (owned) return std::nullopt;
    return std::move(**taken);
}

enum class Owners { Ignore, Respect };

// Moves every entry of `from_dir` whose name is free in `to_dir`; the others stay. A folder
// whose owner holds it stays too when `owners` says so.
void move_free_entries(const fs::path& from_dir, const fs::path& to_dir, Owners owners) {
    std::error_code ec;
    if (!fs::is_directory(from_dir, ec)) return;
    if (!create_dirs(to_dir).ok()) return;
    // The names are gathered first: renaming entries out of a folder while reading it may make
    // the listing skip or repeat some.
    auto names = list_folder(from_dir);
    if (!names.ok()) return;
    for (const std::string& name : *names) {
        fs::path from = from_dir / name;
        fs::path target = to_dir / name;
        if (entry_exists(target)) continue;
        bool owned = false;
        // Held across the rename, so that no recording can start in it meanwhile.
        std::optional<FileLock> held = owners == Owners::Respect ? unless_owned(from, owned) : std::nullopt;
        if (owned) continue;
        std::error_code rename_ec;
        fs::rename(from, target, rename_ec);
    }
}

// The signed-out account's folder and the current one, when the local data should move: signed
// in, not in the demo mode, and a local folder to move from.
std::optional<std::pair<fs::path, fs::path>> local_data_move() {
    fs::path source = local_dir();
    std::error_code ec;
    if (!fs::is_directory(source, ec)) return std::nullopt;
    AuthState auth = load_auth();
    if (auth.demo) return std::nullopt;
    const Account* account = active_account(auth);
    std::string name = account ? account_folder_for_email(account->email) : std::string("local");
    fs::path dest = accounts_root() / name;
    if (dest.lexically_normal() == source.lexically_normal()) return std::nullopt;
    if (!create_dirs(dest).ok()) return std::nullopt;
    return std::pair{source, dest};
}

}  // namespace

void import_local_data() {
    auto lock = lock_notebook();
    auto move = local_data_move();
    if (!move) return;
    note_notebook_written();
    auto [source, dest] = *move;
    for (const char* sub : {"notes", "trash", "threads"}) move_free_entries(source / sub, dest / sub, Owners::Ignore);
    move_free_entries(source / "recordings", dest / "recordings", Owners::Respect);
    std::error_code ec;
    fs::path spaces_from = source / "spaces.json";
    fs::path spaces_to = dest / "spaces.json";
    if (entry_exists(spaces_from) && !entry_exists(spaces_to)) fs::rename(spaces_from, spaces_to, ec);
}

void import_local_recordings() {
    auto lock = lock_notebook();
    auto move = local_data_move();
    if (!move) return;
    move_free_entries(move->first / "recordings", move->second / "recordings", Owners::Respect);
}

}  // namespace quillary
