// quillary-host: the command dispatcher without a window, for tests and tools.
//
// Reads one JSON object per line on stdin, {"id":…,"cmd":"name","args":{…}}, and writes one
// JSON object per line on stdout: {"id":…,"ok":true,"value":…}, {"id":…,"ok":false,"error":"…"}
// and events {"event":"name","payload":…}. At end of input it waits for the pending answers,
// then exits 0.

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "capture/capture_state.h"
#include "core/json.h"
#include "framework/app_handle.h"
#include "notebook/summary_file.h"
#include "shell/dispatcher.h"
#include "shell/setup.h"

namespace quillary {
namespace {

class LineWriter {
public:
    void write(const std::string& line) {
        std::lock_guard lock(m_mutex);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

private:
    std::mutex m_mutex;
};

LineWriter g_out;

class HostApp final : public AppHandle {
public:
    void emit(std::string_view event, const Json& payload) override {
        std::string line = "{\"event\":";
        append_json_string(line, event);
        line += ",\"payload\":";
        append_json(line, payload);
        line += "}";
        g_out.write(line);
    }
    void show_main_window() override {}
    [[noreturn]] void restart() override {
        // There is no window to bring back, and the input has been read by this process, so
        // a restart of the host simply ends it.
        std::fflush(stdout);
        std::_Exit(0);
    }
    std::filesystem::path resource_dir() override {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::filesystem::current_path(ec) : exe.parent_path();
    }
};

class Outstanding {
public:
    void add() {
        std::lock_guard lock(m_mutex);
        ++m_count;
    }
    void done() {
        std::lock_guard lock(m_mutex);
        if (--m_count == 0) m_zero.notify_all();
    }
    void wait_zero() {
        std::unique_lock lock(m_mutex);
        m_zero.wait(lock, [this] { return m_count == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_zero;
    int m_count = 0;
};

void answer(const Json& id, Result<Json> result) {
    std::string line = "{\"id\":";
    append_json(line, id);
    if (result.ok()) {
        line += ",\"ok\":true,\"value\":";
        // The value is consumed, so a recording's Base64 text is not copied into the line.
        line = json_line(line, std::move(result).value(), "}");
        g_out.write(line);
        return;
    } else {
        line += ",\"ok\":false,\"error\":";
        append_json_string(line, result.error());
    }
    line += "}";
    g_out.write(line);
}

int host_main() {
    HostApp app;
    CaptureState capture(notebook_spool_folder());
    const CommandTable commands = program_commands(capture);
    Outstanding outstanding;
    // The host starts what the app's set-up hook starts (hotkeys, when a display is named, the
    // expiry sweep and the speech resources); there is no window, so set-up runs before input.
    start_background_work(app, on_shortcut);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        auto parsed = parse_json_strict(line);
        if (!parsed.ok()) {
            answer(nullptr, fail("bad request: " + parsed.error()));
            continue;
        }
        Json request = std::move(parsed).value();
        Json id = request.is_object() && request.contains("id") ? request["id"] : Json(nullptr);
        if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
            answer(id, fail("bad request: expected an object with a string \"cmd\""));
            continue;
        }
        Json args = request.contains("args") ? request["args"] : Json::object();
        std::string name = request["cmd"].get<std::string>();
        outstanding.add();
        commands.invoke(CommandRequest{std::move(name), std::move(args), app, [id, &outstanding](Result<Json> r) {
                                           answer(id, std::move(r));
                                           outstanding.done();
                                       }});
    }
    outstanding.wait_zero();
    std::fflush(stdout);
    // The note list's summaries that a listing asked to keep are written before the end, after
    // every answer is out, so that the next start finds them.
    flush_kept_summaries();
    // Detached threads (the expiry sweep, downloads) end with the process.
    std::_Exit(0);
}

}  // namespace
}  // namespace quillary

int main() { return quillary::host_main(); }
