#include "notebook/expiry.h"

#include <atomic>
#include <thread>

#include "core/clock.h"
#include "core/fs.h"
#include "framework/app_handle.h"
#include "notebook/data_folder.h"
#include "notebook/note_store.h"

namespace quillary {
namespace {
// Bumped by the tests' stop; a sweep thread ends when the generation it started in is over.
std::atomic<unsigned> g_sweep_generation{0};
}  // namespace

void stop_expiry_sweeps_for_tests() { g_sweep_generation.fetch_add(1); }

Status move_to_trash(const fs::path& file, const fs::path& trash_folder) {
    fs::path target = trash_folder / file.filename();
    std::error_code ec;
    fs::rename(file, target, ec);
    if (ec) return fail(system_text(ec));
    // A failed stamp leaves the file's own time, which only shortens its stay in the trash.
    (void)set_file_time(target, now());
    return {};
}

bool purge_expired_notes() {
    auto lock = lock_notebook();
    int64_t at = now();
    fs::path notes = notes_dir();
    fs::path trash;
    bool moved = false;
    for (const ListedNote& n : list_folder_notes(notes)) {
        if (!expiry_due(n.summary.expires, at)) continue;
        if (trash.empty()) trash = trash_dir();
        if (move_to_trash(notes / n.file_name, trash).ok()) moved = true;
    }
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
