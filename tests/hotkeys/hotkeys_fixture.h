#pragma once
// A data root of its own (APPDATA pointed at a temporary folder) and the fake hotkey service as
// the process's service, for calling the hotkey functions directly.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fs.h"
#include "framework/app_handle.h"
#include "host_session.h"
#include "notebook/data_folder.h"
#include "platform/fake/fake_hotkeys.h"
#include "shell/hotkeys.h"

namespace quillary::test {

// Records what the key handler asks of the application, in order.
class RecordingApp final : public AppHandle {
public:
    void emit(std::string_view event, const Json& payload) override {
        actions.push_back("emit " + std::string(event) + " " + payload.dump());
    }
    void show_main_window() override { actions.push_back("show_main_window"); }
    [[noreturn]] void restart() override { std::abort(); }
    std::filesystem::path resource_dir() override { return resources; }

    std::vector<std::string> actions;
    std::filesystem::path resources;  // empty: the folder is not known
};

class HotkeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("APPDATA")) m_old_appdata = old;
        ::setenv("APPDATA", m_dir.path().c_str(), 1);
        set_hotkey_service_for_tests(m_fake);
    }
    void TearDown() override {
        set_hotkey_service_for_tests(nullptr);
        if (m_old_appdata)
            ::setenv("APPDATA", m_old_appdata->c_str(), 1);
        else
            ::unsetenv("APPDATA");
    }

    void write_settings(const std::string& text) { ASSERT_TRUE(write_file_atomic(settings_path(), text).ok()); }
    std::string settings_text() {
        auto text = read_file(settings_path());
        return text.ok() ? text.value() : "<missing>";
    }

    FakeHotkeys& fake() { return *m_fake; }

private:
    TempDir m_dir;
    std::optional<std::string> m_old_appdata;
    std::shared_ptr<FakeHotkeys> m_fake = std::make_shared<FakeHotkeys>();
};

}  // namespace quillary::test
