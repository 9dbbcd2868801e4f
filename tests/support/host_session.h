#pragma once
// Drives a quillary-host child process over its line protocol, with its own environment
// (a temporary HOME, QUILLARY_* variables). Used by the tests of every subsystem.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace quillary::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

class HostSession {
public:
    // `env` is added to (and overrides) this process's environment; a value of "\x01unset"
    // removes the variable.
    explicit HostSession(std::map<std::string, std::string> env = {});
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Sends {"id":n,"cmd":cmd,"args":args} and waits for the answer with that id; events that
    // arrive meanwhile are kept (events()). Times out with a test failure value.
    Json call(const std::string& cmd, const Json& args = Json::object(),
              std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Sends a raw line without waiting.
    void send_line(const std::string& line);
    // Sends a request without waiting; returns its id.
    int send(const std::string& cmd, const Json& args = Json::object());
    // Waits for the answer with `id`.
    Json wait_answer(int id, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Waits for the next event with this name (kept events first).
    std::optional<Json> wait_event(const std::string& name,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Next output line of any kind, parsed.
    std::optional<Json> next_line(std::chrono::milliseconds timeout);

    // Closes stdin and waits for exit; returns the exit status, or -1 on timeout (then kills).
    int finish(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    void kill_hard();
    pid_t pid() const { return m_pid; }
    const std::vector<Json>& events() const { return m_events; }
    const std::string& stderr_text();

private:
    bool read_more(std::chrono::steady_clock::time_point deadline);

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    int m_next_id = 1;
    std::string m_buffer;
    std::string m_stderr;
    std::vector<Json> m_events;
    std::vector<Json> m_answers;
};

// Convenience: the "value" of an ok answer, or the "error" text of a failed one.
inline bool answer_ok(const Json& a) { return a.value("ok", false); }
inline std::string answer_error(const Json& a) { return a.value("error", std::string()); }

}  // namespace quillary::test
