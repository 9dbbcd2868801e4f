/*
 * Gives the tests an application handle that stores what the code under test emits, and small
 * helpers around it. Events may come from another thread, so the store is guarded by a mutex, and
 * each new event wakes a waiting test. The environment guard remembers a variable's value before
 * its first change and puts it back on destruction. The remaining helpers write, read and list
 * files, build WAV data and run outside programs.
 */
#pragma once
// Shared pieces of the speech tests: an application handle that records events, environment
// overrides undone at the end of a test, files, WAV data and the helper scripts.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/fs.h"
#include "framework/app_handle.h"
#include "platform/child_process.h"

namespace quillary::test {

class RecordingApp final : public AppHandle {
public:
    void emit(std::string_view event, const Json& payload) override {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(std::string(event), payload);
        m_changed.notify_all();
    }
    void show_main_window() override {}
    // Must not return, so a test that reaches it ends with an abort.
    [[noreturn]] void restart() override { std::abort(); }
    fs::path resource_dir() override { return {}; }

    void clear() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }
    std::vector<std::pair<std::string, Json>> events() {
        std::lock_guard lock(m_mutex);
        // Returned as a copy made under the lock, so callers can go through it while more events
        // arrive.
        return m_events;
    }
    std::vector<Json> payloads(const std::string& name) {
        std::vector<Json> out;
        for (auto& [event, payload] : events())
            if (event == name) out.push_back(payload);
        return out;
    }
    // Waits until `count` events named `name` have arrived.
    bool wait_for(const std::string& name, size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        // Counts from the start of the record, so events that came before the call count too.
        // Answers false when the time runs out.
        return m_changed.wait_for(lock, timeout, [&] {
            size_t n = 0;
            for (auto& e : m_events) n += e.first == name;
            return n >= count;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, Json>> m_events;
};

// Sets environment variables for the scope of a test and restores them after.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (auto& [name, old] : m_saved) {
            if (old)
                ::setenv(name.c_str(), old->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        save(name);
        ::unsetenv(name.c_str());
    }

private:
    void save(const std::string& name) {
        // Only the first change saves a value; a second set() would otherwise save the test's own
        // value and restore that.
        if (m_saved.count(name)) return;
        const char* v = std::getenv(name.c_str());
        // An empty optional means the variable was not set, which is restored by unsetting it and
        // not by making it empty.
        m_saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> m_saved;
};

inline void write_text(const fs::path& path, const std::string& text, unsigned mode = 0644) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // The unnamed stream is closed at the end of this statement, so the text is on file before the
    // mode is set. chmod gives exactly `mode`, whatever the umask.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
}

inline std::string read_text(const fs::path& path) {
    // A missing file reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::string> list_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list, the same as an empty folder.
    for (auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A 16 kHz mono 16-bit WAV file of a quiet tone.
inline std::string tone_wav(double seconds, double hz = 440.0) {
    size_t n = static_cast<size_t>(seconds * 16000);
    std::string out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
    };
    auto u16 = [&](uint16_t v) {
        for (int i = 0; i < 2; ++i) out += static_cast<char>(v >> (8 * i));
    };
    out += "RIFF";
    // The size leaves out the first 8 bytes: 0.5 s is 8000 samples, so 36 + 16000 = 16036 in a
    // file of 16044 bytes.
    u32(static_cast<uint32_t>(36 + 2 * n));
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    // Bytes per second: 16000 samples of 2 bytes.
    u32(32000);
    u16(2);
    u16(16);
    out += "data";
    u32(static_cast<uint32_t>(2 * n));
    for (size_t i = 0; i < n; ++i)
        u16(static_cast<uint16_t>(static_cast<int16_t>(3000 * std::sin(2 * M_PI * hz * double(i) / 16000))));
    return out;
}

inline fs::path source_dir() { return QUILLARY_SOURCE_DIR; }

// Runs a helper program and answers its exit code (-1 when it could not start).
inline int run_tool(const std::vector<std::string>& argv) {
    ChildCommand c;
    c.argv = argv;
    auto r = run_child(c);
    return r.ok() ? r->exit_code : -1;
}

// The real whisper-cli: QUILLARY_TEST_WHISPER_CLI, else the one scripts/build-whisper.sh links
// into the repo.
inline std::optional<fs::path> built_whisper_cli() {
    // Taken as it is, without a check that the file exists; only the linked program is tested for
    // being executable.
    if (const char* p = std::getenv("QUILLARY_TEST_WHISPER_CLI")) return fs::path(p);
    fs::path linked = source_dir() / ".cache" / "whisper" / "whisper-cli";
    if (::access(linked.c_str(), X_OK) == 0) return linked;
    return std::nullopt;
}

inline bool make_weightless_model(const std::string& kind, const fs::path& out) {
    // False as well when python3 could not be started, since run_tool() then answers -1.
    return run_tool(
               {"python3", (source_dir() / "tests/speech/make_weightless_model.py").string(), kind, out.string()}) == 0;
}

}  // namespace quillary::test
