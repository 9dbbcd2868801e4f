#pragma once
// Where the notebook keeps its files: the per-account folders under the data root (core/data_root.h).
//
// The current account folder is derived afresh from "auth.json" at every call, so a sign-in, an
// account switch or the demo mode takes effect with the next command. None of these functions
// reports a failure: a folder that cannot be created makes the later read or write in it fail
// with its own text.
//
// Locks: the notebook lock serialises every read-modify-write of notes, trash, spaces and
// threads (commands, the expiry sweep, corpus reads, the local-data move). It may be held while
// the account store is read (the account-store lock is taken inside load_auth), never the other
// way round, and never across a network call.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "account/folder_name.h"
#include "core/data_root.h"

namespace quillary {

namespace fs = std::filesystem;

// <data root>/accounts/<account_folder_name()>. The first call in the process moves the data of
// the older single-folder layout into the account folders first.
fs::path account_dir();
fs::path notes_dir();
fs::path trash_dir();
fs::path threads_dir();

// <data root>/accounts/demo and <data root>/accounts/local; neither is created here, but the
// older layout is moved first, as by account_dir.
fs::path demo_dir();
fs::path local_dir();

// Moves the signed-out ("local") notes, trash, threads, recordings and spaces into the current
// account's folder, never overwriting anything; does nothing in the demo mode or when signed
// out. A recording's spool whose owner lock (kSpoolOwnerLock in it) is held by a process still
// recording stays. Called by the sign-in right after the new account has been stored.
void import_local_data();
// The recordings part of it alone: a spool that was still recording at the sign-in moves when
// the recordings are next looked for.
void import_local_recordings();

// The file in a recording's spool that its recording process holds an flock on while it records
// (the recording spool in src/capture names it the same).
inline constexpr std::string_view kSpoolOwnerLock = "lock";

// Moves "notes", "trash", "threads" and "spaces.json" from directly under the data root into
// the current account folder ("local" while the demo mode is on). Once per process; account_dir
// runs it. Exposed for tests.
void migrate_root_data();

using NotebookLock = std::unique_lock<std::recursive_mutex>;
NotebookLock lock_notebook();

// Tests only: lets migrate_root_data run again in this process.
void reset_root_migration_for_tests();

}  // namespace quillary
