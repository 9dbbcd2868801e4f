#include "notebook/expiry.h"

#include <atomic>
#include <thread>

#include "core/clock.h"
#include "core/fs.h"
#include "framework/app_handle.h"
#include "notebook/data_folder.h"
#include "notebook/listing_head_start.h"
#include "notebook/note_store.h"

namespace quillary {
namespace {
// Bumped by the tests' stop; a sweep thread ends when the generation it started in is over.
std::atomic<unsigned> g_sweep_generation{0};
}  // namespace

void stop_expiry_sweeps_for_tests() { g_sweep_generation.fetch_add(1); }

Status move_to_trash(const fs::path& file, const fs::path& trash_folder) {
    note_notebook_written();
    fs::path target = trash_folder / file.filename();
    std::error_code ec;
    fs::rename(file, target, ec);
    if (ec) return fail(system_text(ec));
    // A failed stamp leaves the file's own time, which only shortens its stay in the trash.
    (void)set_file_time(target, now());
    return {};
}

Status move_due_note_to_trash(const fs::path& file, int64_t now_ms, fs::path& trash) {
    // The account may have changed since the walk: its notes are not moved into another's trash.
    if (file.parent_path() != notes_dir()) return fail("not in the current notes folder");
    auto stored = read_note(file);
    if (stored.ok() && !expiry_due(stored->expires, now_ms)) return fail("saved since it was found due");
    if (trash.empty()) trash = trash_dir();
    return move_to_trash(file, trash);
}

bool purge_expired_notes() {
    int64_t at = now();
    fs::path notes = notes_dir();
    // The walk needs no lock (see note_walk.h), so a save is not held up by it; only the moves
    // of the few notes found due are made under the lock, each checked again there.
    std::vector<std::string> due;
    walk_folder_notes(notes, [&](const std::string& file_name, const NoteSummary& summary) {
        if (expiry_due(summary.expires, at)) due.push_back(file_name);
    });
    if (due.empty()) return false;
    auto lock = lock_notebook();
    fs::path trash;
    bool moved = false;
    for (const std::string& name : due)
        if (move_due_note_to_trash(notes / name, at, trash).ok()) moved = true;
    return moved;
}

bool expiry_sweep_pass(AppHandle& app) {
    bool moved = purge_expired_notes();
    if (moved) app.emit(kNotesExpiredEvent, nullptr);
    return moved;
}

void start_expiry_sweep(AppHandle& app, std::chrono::milliseconds period) {
    unsigned generation = g_sweep_generation.load();
    std::thread([&app, period, generation] {
        for (;;) {
            std::this_thread::sleep_for(period);
            if (g_sweep_generation.load() != generation) return;
            try {
                expiry_sweep_pass(app);
            } catch (...) {
                // A pass that throws (out of memory, say) is skipped; the next one tries again.
            }
        }
    }).detach();
}

}  // namespace quillary
