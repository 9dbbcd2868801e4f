#pragma once
// The capture's state for the life of the program: which recording is the current one (a
// Recording, see recording.h, made new by every start), the handles of its threads, and where
// recordings are spooled to disk. The program's start makes one and the capture commands work
// on it.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "capture/audio_thread.h"
#include "capture/recording.h"

namespace quillary {

// A capture thread's handle behind its own lock.
struct ThreadSlot {
    std::mutex mutex;
    std::optional<std::thread> thread;

    std::optional<std::thread> take() {
        std::lock_guard lock(mutex);
        return std::exchange(thread, std::nullopt);
    }
};

// The folder that holds the spools of the current notebook, asked at every start and recovery
// (a sign-in or switch changes it); nothing means recordings stay in memory only.
using SpoolFolder = std::function<std::optional<std::filesystem::path>()>;

struct CaptureState {
    explicit CaptureState(SpoolFolder spool_folder = {});
    ~CaptureState();
    CaptureState(const CaptureState&) = delete;
    CaptureState& operator=(const CaptureState&) = delete;

    // The current recording: the running one, or the last one until the next start (an empty
    // one before the first).
    std::shared_ptr<Recording> recording() const { return current->get(); }
    bool is_recording() const { return recording()->running(); }

    std::shared_ptr<CurrentRecording> current;
    ThreadSlot audio_thread;
    ThreadSlot chunk_thread;  // present only in live mode
    SpoolFolder spool_folder;
    // Held by a start and by a stop for all of their work, so that the two never overlap (a stop
    // runs off the window's thread).
    std::mutex control;
    // The spools whose words the page has been given (offered at its start, or stopped here):
    // once such a call is fully transcribed, the next start removes its spool.
    std::mutex given_mutex;
    std::set<std::string> given;
};

// The end of the program (a window closed, SIGTERM, SIGINT, SIGHUP): a running recording is
// stopped as Stop stops it, its audio all on disk and its spool marked stopped, without the last
// transcription, which the next start offers with Retry. Quick: no speech program runs.
void shut_down_capture(CaptureState& state);

// The folder of the current notebook's spools; nothing when recordings stay in memory (a folder
// that cannot be told is logged).
std::optional<std::filesystem::path> spool_folder(CaptureState& state);
// The page has been given the words of this spool.
void note_given(CaptureState& state, const std::string& id);

}  // namespace quillary
