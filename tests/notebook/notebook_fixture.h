/*
 * Runs the notebook's store code inside the test process against a throwaway folder. SetUp points
 * process-wide state (the environment, the token protector, the root migration, the note cache,
 * the clock) at this fixture, and TearDown flushes the kept summaries before it drops the
 * overrides, so two such tests cannot run at once in one process. Files go in and out through put
 * and get, and the builders above the fixture make AuthState values without touching a file.
 */
#pragma once
// An in-process notebook in a temporary data folder (through APPDATA), with a fake token
// protector and a clock the test sets.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <mutex>
#include <vector>

#include "account/account_store.h"
#include "core/clock.h"
#include "core/fs.h"
#include "framework/app_handle.h"
#include "host_session.h"
#include "notebook/data_folder.h"
#include "notebook/note_store.h"
#include "notebook/summary_file.h"
#include "platform/keyring.h"

namespace quillary::test {

namespace fs = std::filesystem;

inline AuthState auth_state(std::string active_email, std::vector<Account> accounts, bool demo = false,
                            std::string api_base = "") {
    AuthState s;
    s.api_base = std::move(api_base);
    s.active_email = std::move(active_email);
    s.accounts = std::move(accounts);
    s.demo = demo;
    return s;
}
inline AuthState demo_store() { return auth_state("", {}, true); }

// Keeps the names of the events emitted to it.
class RecordingApp final : public AppHandle {
public:
    void emit(std::string_view event, const Json&) override {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(event);
    }
    void show_main_window() override {}
    [[noreturn]] void restart() override { std::abort(); }
    std::filesystem::path resource_dir() override { return "."; }
    // Returns a copy made under the lock, so the caller can read it while further events arrive.
    std::vector<std::string> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

class NotebookTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("APPDATA", m_tmp.path().c_str(), 1);
        set_token_protector_for_tests(make_fake_token_protector());
        reset_root_migration_for_tests();
        clear_note_cache();
        // The lambda holds this fixture's address and reads m_now at each call, so a test moves
        // time by assigning m_now. TearDown has to drop it before the fixture dies.
        set_clock_for_tests([this] { return m_now; });
    }
    void TearDown() override {
        // Nothing is written into the data folder after the test has ended.
        flush_kept_summaries();
        set_clock_for_tests({});
        set_token_protector_for_tests(nullptr);
        ::unsetenv("APPDATA");
    }

    fs::path root() const { return fs::path(m_tmp.path()) / "lf-quillary"; }
    fs::path accounts() const { return root() / "accounts"; }

    static void put(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        // A failed write ends put alone; the calling test runs on with the failure recorded.
        ASSERT_TRUE(write_file_atomic(path, bytes).ok()) << path;
    }
    static std::string get(const fs::path& path) {
        auto r = read_file(path);
        return r.ok() ? *r : std::string("<missing>");
    }
    static bool exists(const fs::path& p) {
        std::error_code ec;
        // The link itself is looked at, not its target, so a dangling link counts as existing.
        return fs::exists(fs::symlink_status(p, ec));
    }

    int64_t m_now = 1700000000000;
    TempDir m_tmp;
};

}  // namespace quillary::test
