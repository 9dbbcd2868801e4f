#pragma once
// Temporary notes go to the trash once their expiry time has passed: one pass on demand (the
// note list runs one first) and a background sweep every 30 seconds.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace quillary {

class AppHandle;

inline constexpr std::string_view kNotesExpiredEvent = "notes-expired";

// A note is due once its expiry time lies before now; 0 and below mean never.
inline bool expiry_due(int64_t expires, int64_t now_ms) { return expires > 0 && expires < now_ms; }

// Moves every note of the current account whose expires lies before now into its trash.
// True when at least one moved. Nothing is reported.
bool purge_expired_notes();

// One pass of the sweep: purge_expired_notes, then one "notes-expired" when something moved.
bool expiry_sweep_pass(AppHandle& app);

// Starts the detached sweep thread: a pass `period` after the start and `period` after each pass
// ended, for the life of the process.
void start_expiry_sweep(AppHandle& app, std::chrono::milliseconds period = std::chrono::seconds(30));

// Tests only: ends the sweep threads started so far at their next wake-up.
void stop_expiry_sweeps_for_tests();

// For a due note that a walk found without the notebook lock; the caller holds the lock now. The
// file is read again first: one saved since then that is no longer due stays where it is (fails,
// with nothing moved), as does one of a notes folder that is no longer the current account's;
// otherwise it is moved as move_to_trash moves it. `trash` is the trash
// folder, found on the first move when empty.
Status move_due_note_to_trash(const std::filesystem::path& file, int64_t now_ms, std::filesystem::path& trash);

// Renames a file into the trash folder under its own name, replacing a file of that name, and
// stamps its modification time with the move, so that the trash keeps it 30 days from now.
Status move_to_trash(const std::filesystem::path& file, const std::filesystem::path& trash_folder);

}  // namespace quillary
