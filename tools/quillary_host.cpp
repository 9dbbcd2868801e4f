// quillary-host: the command dispatcher without a window, for tests and tools.
//
// Reads one JSON object per line on stdin, {"id":…,"cmd":"name","args":{…}}, and writes one
// JSON object per line on stdout: {"id":…,"ok":true,"value":…}, {"id":…,"ok":false,"error":"…"}
// and events {"event":"name","payload":…}. At end of input it waits for the pending answers,
// then exits 0.

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "capture/capture_state.h"
#include "core/json.h"
#include "core/parallel.h"
#include "framework/app_handle.h"
#include "notebook/summary_file.h"
#include "shell/dispatcher.h"
#include "shell/setup.h"

namespace quillary {
namespace {

class LineWriter {
public:
    void write(const std::string& line) { write(line, {}, {}); }
    // One line made of three pieces, written one after the other, so that a long value is not
    // copied into the line first.
    void write(std::string_view head, std::string_view value, std::string_view tail) {
        std::lock_guard lock(m_mutex);
        for (std::string_view piece : {head, value, tail})
            if (!piece.empty()) std::fwrite(piece.data(), 1, piece.size(), stdout);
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
        // The value is consumed, so a recording's Base64 text, or a note list written ahead, is
        // not copied again on its way out.
        g_out.write(line, json_line("", std::move(result).value(), ""), "}");
        return;
    } else {
        line += ",\"ok\":false,\"error\":";
        append_json_string(line, result.error());
    }
    line += "}";
    g_out.write(line);
}

// SIGTERM, SIGINT and SIGHUP end the host as they end the app: a call still recording is
// stopped and kept as a stopped one. Whichever thread the signal lands on, its handler only
// writes the number to a pipe; a thread of its own does the stopping.
int g_signal_pipe[2] = {-1, -1};

void on_end_signal(int number) {
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] auto written = ::write(g_signal_pipe[1], &byte, 1);
}

void watch_end_signals(CaptureState& capture) {
    if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0) return;
    std::thread([&capture] {
        unsigned char number = 0;
        while (::read(g_signal_pipe[0], &number, 1) != 1) {}
        shut_down_capture(capture);
        std::fflush(stdout);
        std::_Exit(128 + number);
    }).detach();
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &action, nullptr);
}

// The first listing of a large notebook builds tens of megabytes of summaries on every core.
// Each thread's malloc arena otherwise grows a page at a time, each growth an mprotect that the
// kernel must make known to every core running the process; with this padding an arena is
// made with room for that much at once (address space only: pages still come when touched).
constexpr int kArenaPadding = 32 << 20;

int host_main() {
    ::mallopt(M_TOP_PAD, kArenaPadding);
    // The pages themselves: a listing or search that reads every note makes the threads' arenas
    // of huge pages, a fault for each 2 MiB of summaries rather than for each 4 KiB (the first
    // listing without kept summaries spent a third of its time in those faults).
    prefer_large_pages_for_thread_memory();
    HostApp app;
    CaptureState capture(notebook_spool_folder());
    watch_end_signals(capture);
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
    // The end of input is the host's window closing.
    shut_down_capture(capture);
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
