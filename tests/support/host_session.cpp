/*
 * Starts the host program as a child with three pipes and exchanges JSON lines with it, one object
 * per line. Requests go out through send_line(); output comes in through read_more(), which fills
 * m_buffer, and next_line(), which cuts parsed lines from it. wait_answer() and wait_event() share
 * that one stream, so each puts aside what the other may want, in m_events and m_answers, and
 * looks there before reading. Closing the child's stdin is the request to end, after which
 * finish() collects its exit status; the destructor does this too and kills a child that does not
 * end in time.
 */
#include "host_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace quillary::test {

TempDir::TempDir() {
    // mkdtemp() replaces the X's in place, hence the writable, NUL-terminated copy.
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillary-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    m_path = buf.data();
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

HostSession::HostSession(std::map<std::string, std::string> env) {
    // Keyed by name, so an override replaces the inherited entry instead of leaving two for one
    // variable.
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (auto& [k, v] : env) {
        if (v == "\x01unset")
            merged.erase(k);
        else
            merged[k] = v;
    }
    std::vector<std::string> strings;
    for (auto& [k, v] : merged) strings.push_back(k + "=" + v);
    // These pointers refer into `strings`, which must be complete before the first is taken:
    // growing it later could move the text.
    std::vector<char*> envp;
    for (auto& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    // Close-on-exec keeps the child from inheriting the pipe ends themselves; the dup2 copies on
    // 0, 1 and 2 lack the flag and survive. Were the child to hold in[1], it would never see the
    // end of its own stdin.
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::string host = QUILLARY_HOST_PATH;
    char* argv[] = {host.data(), nullptr};
    int rc = ::posix_spawn(&m_pid, host.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) throw std::runtime_error("cannot start quillary-host");
    m_in = in[1];
    m_out = out[0];
    // Non-blocking, so that stderr_text() can read until nothing is left without waiting for more.
    // Ignoring SIGPIPE, which holds for the whole test process, turns a write to a dead child into
    // an error that send_line() handles.
    m_err = err[0];
    ::fcntl(m_err, F_SETFL, O_NONBLOCK);
    ::signal(SIGPIPE, SIG_IGN);
}

HostSession::~HostSession() {
    if (m_pid > 0) {
        if (finish(std::chrono::seconds(10)) < 0) kill_hard();
    }
    if (m_out >= 0) ::close(m_out);
    if (m_err >= 0) ::close(m_err);
}

// A pipe may take part of a long line, so the rest is written in further rounds. Other errors than
// EINTR are dropped; the caller notices when no answer comes.
void HostSession::send_line(const std::string& line) {
    std::string data = line + "\n";
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(m_in, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

int HostSession::send(const std::string& cmd, const Json& args) {
    int id = m_next_id++;
    Json req = {{"id", id}, {"cmd", cmd}, {"args", args}};
    send_line(req.dump());
    return id;
}

// Returns true once stdout bytes were added to m_buffer, which need not complete a line; false at
// the deadline, at end of output or when poll() fails. Stderr is collected on the way, so the
// child does not block on that pipe, but does not count as progress.
bool HostSession::read_more(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // The cast rounds toward zero: a deadline missed by 0.4 ms gives 0 and still gets one
        // poll, which lets a zero timeout pick up output that is ready.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) return false;
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        int n = ::poll(fds, 2, static_cast<int>(std::min<long>(left.count(), 1000)));
        if (n < 0 && errno != EINTR) return false;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buf[4096];
            ssize_t r = ::read(m_err, buf, sizeof buf);
            if (r > 0) m_stderr.append(buf, static_cast<size_t>(r));
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buf[65536];
            ssize_t r = ::read(m_out, buf, sizeof buf);
            if (r > 0) {
                m_buffer.append(buf, static_cast<size_t>(r));
                return true;
            }
            if (r == 0) return false;
        }
    }
}

// One read can bring several lines or a piece of one. With two full lines and a fragment buffered,
// two calls return without reading and the third waits for the fragment's end.
std::optional<Json> HostSession::next_line(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            try {
                return Json::parse(line);
            } catch (...) {
                return Json{{"unparsed", line}};
            }
        }
        if (!read_more(deadline)) return std::nullopt;
    }
}

// Answers may arrive out of order: waiting for 2 while 1 comes first stores 1 in m_answers, where
// a later wait_answer(1) finds it.
Json HostSession::wait_answer(int id, std::chrono::milliseconds timeout) {
    for (auto it = m_answers.begin(); it != m_answers.end(); ++it) {
        if ((*it)["id"] == id) {
            Json a = *it;
            m_answers.erase(it);
            return a;
        }
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Clamped to zero, so lines already in the buffer are still looked at after the deadline.
        auto line = next_line(std::max(left, std::chrono::milliseconds(0)));
        if (!line) return Json{{"ok", false}, {"error", "timeout waiting for answer " + std::to_string(id)}};
        if (line->contains("event")) {
            m_events.push_back(*line);
        } else if ((*line)["id"] == id) {
            return *line;
        } else {
            m_answers.push_back(*line);
        }
    }
}

Json HostSession::call(const std::string& cmd, const Json& args, std::chrono::milliseconds timeout) {
    return wait_answer(send(cmd, args), timeout);
}

// Takes the oldest kept event of that name and removes it, so each event is handed out once and no
// longer shows in events().
std::optional<Json> HostSession::wait_event(const std::string& name, std::chrono::milliseconds timeout) {
    for (auto it = m_events.begin(); it != m_events.end(); ++it) {
        if ((*it)["event"] == name) {
            Json e = *it;
            m_events.erase(it);
            return e;
        }
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto line = next_line(std::max(left, std::chrono::milliseconds(0)));
        if (!line) return std::nullopt;
        if (line->contains("event")) {
            if ((*line)["event"] == name) return *line;
            m_events.push_back(*line);
        } else {
            m_answers.push_back(*line);
        }
    }
}

// Output drained here is discarded, so fetch wanted answers and events first. On a timeout the
// child is left running with m_pid set, which lets the destructor go on to kill_hard().
int HostSession::finish(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) return -1;
    if (m_in >= 0) {
        ::close(m_in);
        m_in = -1;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Keep draining stdout so the child never blocks on a full pipe.
        while (next_line(std::chrono::milliseconds(0))) {}
        int status = 0;
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            // The process is reaped and its number may be reused, so it must not be waited for or
            // signalled again.
            m_pid = -1;
            // Death by signal is reported as shells do: SIGKILL, 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > deadline) return -1;
        // Waits up to 50 ms for output between two checks of the child.
        read_more(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    }
}

void HostSession::kill_hard() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    if (m_in >= 0) {
        ::close(m_in);
        m_in = -1;
    }
}

const std::string& HostSession::stderr_text() {
    char buf[4096];
    for (;;) {
        ssize_t r = ::read(m_err, buf, sizeof buf);
        if (r <= 0) break;
        m_stderr.append(buf, static_cast<size_t>(r));
    }
    return m_stderr;
}

}  // namespace quillary::test
