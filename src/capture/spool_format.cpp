/*
 * Makes and checks the ids that name spool folders, names the track files, takes a spool's lock
 * and logs. What new_spool_id makes passes is_spool_id, which admits neither dots nor slashes, so
 * an id is a single folder name.
 */
#include "capture/spool_format.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace quillary {

const char* spool_track_file(SpoolTrack track) { return track == SpoolTrack::System ? "system.pcm" : "mic.pcm"; }

void spool_log(const std::string& text) {
    std::string line = "[capture] " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

bool is_spool_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; }) &&
           id.front() != '-';
}

std::string new_spool_id() {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return std::to_string(ms) + "-" + std::to_string(::getpid());
}

Result<FileLock> claim_spool(const fs::path& dir) {
    auto lock = FileLock::try_acquire(dir / kSpoolLockFile);
    if (!lock.ok()) return fail(lock.error());
    // Two layers: the outer result carries an error from trying the lock, the inner one is empty
    // when the lock is already held.
    if (!*lock) return fail(kSpoolStillRunning);
    return std::move(**lock);
}

}  // namespace quillary
