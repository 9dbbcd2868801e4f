// Start-up of the app against Debian's MiniBrowser loading the same built page.
//
// Each iteration starts the program with a fresh HOME under X (its own Xvfb when DISPLAY is not
// set) and measures the time from process start to the page's first answered command, then the
// resident memory of the process and its web processes once the page has settled. The app
// reports its first answer on stderr (QUILLARY_STARTUP_PROBE); MiniBrowser gets the same page
// from a local server here, with a stand-in bridge whose commands go to quillary-host, so both
// pages do the same start-up work. Prints both and the ratios (goals: time ≤ 1.2, memory ≤ 1.2).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/asset_serving.h"
#include "config/embedded_resources.h"
#include "core/fs.h"
#include "core/json.h"

// Runs the two programs in turn and turns their start times and memory into ratios.
// BM_StartupSideBySide calls measure_app, which waits for a line on the app's stderr, then
// measure_minibrowser, which runs PageServer and HostProxy for the page and takes the time of the
// first command answered. Both go through spawn, read memory from /proc after a settling time and
// end the whole process tree before their temporary home is deleted. Pairs in which both answered
// collect in g_pairs, and main prints medians from it, so the benchmark has to run before main
// reads that list.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kMiniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
// How long to wait between the first answer and the memory reading. The time is already taken by
// then, so this wait is not part of it.
constexpr auto kSettle = std::chrono::seconds(3);
constexpr auto kTimeout = std::chrono::seconds(90);

// Two levels up from the executable: /x/build/bench/prog gives /x/build, where the app and
// quillary-host are started from.
fs::path build_dir() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();  // build/bench/..
}

struct Child {
    pid_t pid = -1;
    int err = -1;  // its stderr, readable
};

// Builds a child's environment as KEY=value strings: the inherited variables first, then some
// removed, then `extra`, which wins over an inherited variable of the same name.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        // Split at the first '=' because a value may hold more of them: A=b=c becomes A and b=c.
        auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    // The XDG folders take precedence over the defaults below HOME, so inherited ones would lead a
    // program past its fresh home to the user's real data and caches.
    for (const char* k : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "APPDATA"})
        env.erase(k);
    for (const auto& [k, v] : extra) env[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

// Starts args[0] with stderr on a pipe that the caller reads and must close. With pipe_stdin,
// stdin and stdout are pipes too, and both fd pointers must be non-null, since they are written
// without a check; otherwise stdout goes to /dev/null. A failure answers a Child whose pid and err
// are still -1. There is no PATH search, so args[0] has to be a path.
Child spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, bool pipe_stdin = false,
            int* stdin_fd = nullptr, int* stdout_fd = nullptr) {
    int err[2], in[2] = {-1, -1}, out[2] = {-1, -1};
    // O_CLOEXEC keeps the pipe ends out of this and later children. A stray copy of a write end
    // would keep its reader from ever seeing the end of the stream. The dup2 actions below clear
    // the flag on descriptors 0, 1 and 2, so those do survive the exec.
    if (::pipe2(err, O_CLOEXEC) != 0) return {};
    if (pipe_stdin && (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (pipe_stdin) {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    // posix_spawn wants arrays of mutable char pointers ending in null. The pointers lead into
    // these copies, which must neither change nor go away before the call returns.
    std::vector<std::string> a = args, e = env;
    std::vector<char*> argv, envp;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    Child c;
    int rc = ::posix_spawn(&c.pid, a[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    if (pipe_stdin) {
        ::close(in[0]);
        ::close(out[1]);
        *stdin_fd = in[1];
        *stdout_fd = out[0];
    }
    // The pipe ends for stdin and stdout were handed out above even in this case, so the caller
    // owns them whether or not the program started.
    if (rc != 0) {
        ::close(err[0]);
        return {};
    }
    c.err = err[0];
    return c;
}

// The process and every descendant, from /proc.
std::vector<pid_t> process_tree(pid_t root) {
    // One pass over /proc maps each parent to its children; the tree is then walked from the root.
    // Processes that vanish during the pass are skipped.
    std::map<pid_t, std::vector<pid_t>> children;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto stat = quillary::read_file(entry.path() / "stat");
        if (!stat.ok()) continue;
        // The name in parentheses may itself hold spaces and parentheses, so the fields are read
        // from behind the last one: "812 (Web Content) S 640 ..." gives state S and parent 640.
        auto close = stat->rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat->c_str() + close + 1, " %c %d", &state, &ppid) == 2)
            children[ppid].push_back(std::stoi(name));
    }
    std::vector<pid_t> out{root};
    // The list grows while it is walked, which makes this a breadth-first search. It goes by index
    // because push_back may move the elements and would invalidate an iterator.
    for (size_t i = 0; i < out.size(); ++i) {
        for (pid_t c : children[out[i]]) out.push_back(c);
    }
    return out;
}

// Sums VmRSS, given in KiB, over the tree: 204800 comes out as 200 MiB. Pages shared between
// processes count once for each process that has them resident. A process that is gone or has no
// such line adds nothing.
double tree_rss_mib(pid_t root) {
    long kib = 0;
    for (pid_t p : process_tree(root)) {
        auto status = quillary::read_file("/proc/" + std::to_string(p) + "/status");
        if (!status.ok()) continue;
        auto at = status->find("VmRSS:");
        if (at != std::string::npos) kib += std::strtol(status->c_str() + at + 6, nullptr, 10);
    }
    return static_cast<double>(kib) / 1024.0;
}

void end_tree(pid_t root) {
    // The tree is taken before the first signal: once a parent dies, its children get another
    // parent and could no longer be found from the root.
    auto tree = process_tree(root);
    for (pid_t p : tree) ::kill(p, SIGTERM);
    // Up to 5 seconds (50 times 100 ms) for the root to end by itself. Only the root is a direct
    // child here, so it is the only one that waitpid can reap; whatever is left of the tree then
    // gets SIGKILL.
    for (int i = 0; i < 50; ++i) {
        int status = 0;
        if (::waitpid(root, &status, WNOHANG) == root) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (pid_t p : tree) ::kill(p, SIGKILL);
    int status = 0;
    ::waitpid(root, &status, WNOHANG);
}

// Reads `fd` until `needle` shows up; true when it did before the deadline.
bool wait_for_text(int fd, const std::string& needle, Clock::time_point deadline) {
    std::string seen;
    char buf[4096];
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A timeout or an interrupted poll goes back to the loop condition, which decides whether
        // the deadline has passed.
        if (::poll(&p, 1, static_cast<int>(std::max<long>(left, 0))) <= 0) continue;
        ssize_t n = ::read(fd, buf, sizeof buf);
        // End of the stream or a read error: the text can no longer come, so there is no point in
        // waiting for the deadline.
        if (n <= 0) return false;
        seen.append(buf, static_cast<size_t>(n));
        if (seen.find(needle) != std::string::npos) return true;
        // Bounds the memory for a talkative program. The last 1024 bytes stay, so a needle shorter
        // than that is still found when it is split between two reads.
        if (seen.size() > 65536) seen.erase(0, seen.size() - 1024);
    }
    return false;
}

// A home folder that lives as long as the object. Declare it before whatever uses it, so that it
// is deleted last.
struct TempHome {
    TempHome() {
        // mkdtemp replaces the X's inside `t` itself, so `t` holds the real name afterwards. On
        // failure the path is empty.
        std::string t = (fs::temp_directory_path() / "quillary-bench-XXXXXX").string();
        path = ::mkdtemp(t.data()) ? t : "";
    }
    ~TempHome() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

// One program's result; seconds and rss_mib mean something only when ok is true.
struct Measurement {
    double seconds = 0;
    double rss_mib = 0;
    bool ok = false;
};

// --- The app ------------------------------------------------------------------------------------

Measurement measure_app() {
    TempHome home;
    auto env = environment_with({{"HOME", home.path}, {"QUILLARY_STARTUP_PROBE", "1"}, {"NO_AT_BRIDGE", "1"}});
    // Taken before the spawn, so the cost of creating the process is part of the time.
    auto start = Clock::now();
    Child c = spawn({(build_dir() / "quillary").string()}, env);
    Measurement m;
    if (c.pid <= 0) return m;
    if (wait_for_text(c.err, "[startup] first command answered", start + kTimeout)) {
        m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::this_thread::sleep_for(kSettle);
        m.rss_mib = tree_rss_mib(c.pid);
        m.ok = true;
    }
    end_tree(c.pid);
    ::close(c.err);
    return m;
}

// --- MiniBrowser with the same page --------------------------------------------------------------

// The page's bridge for a browser without one: each command is posted to the local server,
// which hands it to quillary-host and answers with its envelope.
constexpr const char* kStandInBridge = R"JS(
window.__QUILLARY_IPC__ = (() => {
  const callbacks = new Map();
  let next = 1;
  return {
    invoke(cmd, args) {
      return fetch("/__invoke", { method: "POST", body: JSON.stringify({ cmd, args: args ?? {} }) })
        .then((r) => r.json())
        .then((a) => (a.ok ? a.value : Promise.reject(a.error)));
    },
    transformCallback(fn, once) { const id = next++; callbacks.set(id, { fn, once }); return id; },
    unregisterCallback(id) { callbacks.delete(id); },
    deliver(id, message) { const c = callbacks.get(id); if (c) c.fn(message); },
  };
})();
)JS";

// Lets several threads share one quillary-host. A call writes a JSON line with its own id and
// sleeps; the reader thread files answers by id and wakes the callers, so answers may come back in
// another order than the requests.
class HostProxy {
public:
    explicit HostProxy(const std::vector<std::string>& env) {
        Child c = spawn({(build_dir() / "quillary-host").string()}, env, true, &m_in, &m_out);
        m_pid = c.pid;
        if (c.err >= 0) ::close(c.err);
        m_reader = std::thread([this] { read_loop(); });
    }
    ~HostProxy() {
        // The order matters: ending the host closes the far end of its stdout, which makes
        // read_loop return, and only then can the reader be joined. m_out is closed last because
        // the reader uses it until then.
        if (m_in >= 0) ::close(m_in);
        if (m_pid > 0) end_tree(m_pid);
        m_reader.join();
        ::close(m_out);
    }

    std::string call(const quillary::Json& request) {
        // The id is taken under m_mutex, which is released before the write, so that a slow write
        // does not keep the reader from storing answers.
        int id;
        {
            std::lock_guard lock(m_mutex);
            id = m_next++;
        }
        quillary::Json line = {
            {"id", id}, {"cmd", request.value("cmd", "")}, {"args", request.value("args", quillary::Json::object())}};
        std::string text = line.dump() + "\n";
        {
            // A lock of its own for writing keeps the lines of concurrent callers from mixing in
            // the pipe.
            std::lock_guard lock(m_write);
            if (::write(m_in, text.data(), text.size()) < 0) return R"({"ok":false,"error":"host gone"})";
        }
        std::unique_lock lock(m_mutex);
        // The condition is tested before the first sleep, so an answer that arrived between the
        // write and this line is not missed. After 30 seconds the caller gets an error envelope
        // instead.
        m_ready.wait_for(lock, std::chrono::seconds(30), [&] { return m_answers.count(id) > 0; });
        if (!m_answers.count(id)) return R"({"ok":false,"error":"no answer"})";
        quillary::Json a = std::move(m_answers[id]);
        m_answers.erase(id);
        quillary::Json envelope = a.value("ok", false) ? quillary::Json{{"ok", true}, {"value", a["value"]}}
                                                       : quillary::Json{{"ok", false}, {"error", a.value("error", "")}};
        return envelope.dump();
    }

private:
    void read_loop() {
        std::string buffer;
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(m_out, buf, sizeof buf);
            if (n <= 0) return;
            buffer.append(buf, static_cast<size_t>(n));
            size_t nl;
            // A read may bring half a line or several, so complete lines are taken off the front
            // and the rest waits for the next read. Lines that are not JSON objects with an
            // integer id are dropped.
            while ((nl = buffer.find('\n')) != std::string::npos) {
                auto parsed = quillary::Json::parse(buffer.substr(0, nl), nullptr, false);
                buffer.erase(0, nl + 1);
                if (parsed.is_object() && parsed.contains("id") && parsed["id"].is_number_integer()) {
                    std::lock_guard lock(m_mutex);
                    m_answers[parsed["id"].get<int>()] = parsed;
                    // Callers waiting for different ids share this condition variable; waking just
                    // one could wake the wrong one.
                    m_ready.notify_all();
                }
            }
        }
    }

    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::mutex m_mutex, m_write;
    std::condition_variable m_ready;
    std::map<int, quillary::Json> m_answers;
    int m_next = 1;
    std::thread m_reader;
};

// A small HTTP server on the loopback address: one thread accepts and each connection gets a
// worker, so a command waiting for the host does not hold up the page's other requests. The
// HostProxy is held by reference and must outlive the server.
class PageServer {
public:
    PageServer(HostProxy& host) : m_host(host), m_assets(quillary::embedded_resources().assets) {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port stays 0, which lets the kernel choose a free one; getsockname then tells which
        // it was.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_socket, 64);
        socklen_t len = sizeof addr;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // Started last, when the socket and port are set, since the thread uses the members at
        // once.
        m_thread = std::thread([this] { accept_loop(); });
    }
    ~PageServer() {
        // Set before the shutdown, which wakes the blocked accept: the loop then sees the flag and
        // returns. Workers are joined after the accepting thread, when no new ones can be added.
        m_stop = true;
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
        for (auto& t : m_workers) t.join();
    }
    int port() const { return m_port; }
    // Empty until a command's answer has been written. Locked because a worker sets it while the
    // measuring thread polls.
    std::optional<Clock::time_point> first_answer() {
        std::lock_guard lock(m_mutex);
        return m_first;
    }

private:
    void accept_loop() {
        while (!m_stop) {
            int fd = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (m_stop) return;
                continue;
            }
            std::lock_guard lock(m_mutex);
            m_workers.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        std::string req;
        char buf[65536];
        size_t header_end = std::string::npos;
        // The headers may arrive in pieces; bytes read beyond the blank line already belong to the
        // body and stay in `req`.
        while (header_end == std::string::npos) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return (void)::close(fd);
            req.append(buf, static_cast<size_t>(n));
            header_end = req.find("\r\n\r\n");
        }
        size_t length = 0;
        if (auto at = req.find("Content-Length:"); at != std::string::npos && at < header_end)
            length = std::strtoul(req.c_str() + at + 15, nullptr, 10);
        // The 4 is the blank line's "\r\n\r\n": with header_end at 300 and a length of 50, reading
        // goes on until 354 bytes are there.
        while (req.size() < header_end + 4 + length) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            req.append(buf, static_cast<size_t>(n));
        }
        std::string method = req.substr(0, req.find(' '));
        // For "POST /__invoke HTTP/1.1" the method has 4 characters and the next space is at 14,
        // so the target is the 9 characters from position 5.
        std::string target = req.substr(method.size() + 1, req.find(' ', method.size() + 1) - method.size() - 1);
        std::string type = "text/plain", body;
        int status = 200;
        bool answered_command = false;
        if (method == "POST" && target == "/__invoke") {
            auto request = quillary::Json::parse(req.substr(header_end + 4, length), nullptr, false);
            body = m_host.call(request);
            type = "application/json";
            answered_command = true;
        } else if (target == "/__bridge.js") {
            body = kStandInBridge;
            type = "text/javascript";
        } else {
            auto served = quillary::serve_app_path(m_assets, target, "");
            status = served.status;
            type = served.content_type;
            body = std::move(served.body);
            // The bridge goes in right behind the opening head tag (6 characters), so it runs
            // before the scripts that follow and they find it in place. This must come before the
            // response is put together, as Content-Length counts the inserted tag.
            if (served.table_path == "/index.html") {
                auto head = body.find("<head>");
                if (head != std::string::npos) body.insert(head + 6, "<script src=\"/__bridge.js\"></script>");
            }
        }
        std::string response = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                               "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\nConnection: close\r\n\r\n" + body;
        const char* p = response.data();
        size_t left = response.size();
        // A write may take just part of the response, so it goes on from where the last one
        // stopped.
        while (left > 0) {
            ssize_t n = ::write(fd, p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<size_t>(n);
        }
        ::close(fd);
        if (answered_command) {
            std::lock_guard lock(m_mutex);
            // Noted once the response has been written, and kept from the first command on; later
            // ones leave it alone.
            if (!m_first) m_first = Clock::now();
        }
    }

    HostProxy& m_host;
    quillary::AssetStore m_assets;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    std::optional<Clock::time_point> m_first;
};

Measurement measure_minibrowser() {
    TempHome home;
    auto env = environment_with({{"HOME", home.path}, {"NO_AT_BRIDGE", "1"}});
    // The host and the browser share one fresh home. The host is started before the clock, so its
    // launch is not counted. The server is declared after the host and thus destroyed first, which
    // joins the workers that may still be calling it.
    HostProxy host(env);
    PageServer server(host);
    Measurement m;
    auto start = Clock::now();
    Child c = spawn({kMiniBrowser, "http://127.0.0.1:" + std::to_string(server.port()) + "/index.html"}, env);
    if (c.pid <= 0) return m;
    while (Clock::now() < start + kTimeout) {
        if (auto first = server.first_answer()) {
            // Uses the moment the server noted, so the 5 ms polling step does not add to the time.
            m.seconds = std::chrono::duration<double>(*first - start).count();
            std::this_thread::sleep_for(kSettle);
            m.rss_mib = tree_rss_mib(c.pid);
            m.ok = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    end_tree(c.pid);
    ::close(c.err);
    return m;
}

// --- Runs --------------------------------------------------------------------------------------

struct Pair {
    Measurement app, browser;
};
// Filled by the benchmark and read again by main, which needs the single values for its medians.
std::vector<Pair> g_pairs;

// The two programs take turns, so that both see the same machine (other work on it comes and
// goes); each iteration's time is the app's, the browser's is a counter beside it.
void BM_StartupSideBySide(benchmark::State& state) {
    for (auto _ : state) {
        // Members in braces are initialized from left to right, so the app's run is over before
        // the browser's begins.
        Pair p{measure_app(), measure_minibrowser()};
        if (!p.app.ok || !p.browser.ok) {
            state.SkipWithError(p.app.ok ? "MiniBrowser's page never answered" : "the app's page never answered");
            return;
        }
        g_pairs.push_back(p);
        // With UseManualTime this value, in seconds, is the iteration's time; the settling waits
        // and the clean-up stay out of it.
        state.SetIterationTime(p.app.seconds);
    }
    // The counters are means over the pairs, whereas main prints medians.
    double app_rss = 0, browser_rss = 0, browser_s = 0;
    for (const auto& p : g_pairs) {
        app_rss += p.app.rss_mib;
        browser_rss += p.browser.rss_mib;
        browser_s += p.browser.seconds;
    }
    double n = static_cast<double>(g_pairs.size());
    state.counters["app_rss_MiB"] = app_rss / n;
    state.counters["minibrowser_ms"] = browser_s / n * 1000;
    state.counters["minibrowser_rss_MiB"] = browser_rss / n;
}

BENCHMARK(BM_StartupSideBySide)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// With 7 values this is the fourth smallest, v[3]; an even count gives the upper of the middle
// two. An empty list gives 0, which main takes as a sign that there is no result.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// An X display of our own when there is none.
pid_t start_xvfb() {
    // A display that is already there is used, and -1 tells main that there is no server to end.
    if (std::getenv("DISPLAY")) return -1;
    for (int n = 90; n < 200; ++n) {
        // A socket or a lock file marks a display number as taken; the first number from 90 to 199
        // with neither is used.
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            continue;
        std::string display = ":" + std::to_string(n);
        Child c =
            spawn({"/usr/bin/Xvfb", display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, environment_with({}));
        // The socket appears when the server can take connections; this waits up to 10 seconds for
        // it. DISPLAY is then set in this process, from where environment_with passes it on to the
        // programs.
        for (int i = 0; i < 100 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::setenv("DISPLAY", display.c_str(), 1);
        if (c.err >= 0) ::close(c.err);
        return c.pid;
    }
    return -1;
}

}  // namespace

// SIGPIPE is ignored so that writing to a closed browser connection or an ended host returns an
// error, which serve and HostProxy::call handle, instead of ending the benchmark.
int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    // Comes before the benchmarks, whose programs inherit DISPLAY from this process.
    pid_t xvfb = start_xvfb();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (xvfb > 0) end_tree(xvfb);

    // Collects one field of one program over the pairs and takes its median; the two member
    // pointers choose the program and the field.
    auto pick = [](Measurement Pair::*who, double Measurement::*field) {
        std::vector<double> v;
        for (const auto& p : g_pairs) v.push_back(p.*who.*field);
        return median(v);
    };
    double app_s = pick(&Pair::app, &Measurement::seconds), mini_s = pick(&Pair::browser, &Measurement::seconds);
    double app_m = pick(&Pair::app, &Measurement::rss_mib), mini_m = pick(&Pair::browser, &Measurement::rss_mib);
    // A median of 0 means that no pair was completed; stopping here also avoids dividing by zero
    // below.
    if (app_s <= 0 || mini_s <= 0) {
        std::printf("\nno ratios: a run did not answer\n");
        return 1;
    }
    std::printf("\nmedian start to first answer: app %.0f ms, MiniBrowser %.0f ms; time ratio %.2f (goal <= 1.20)\n",
                app_s * 1000, mini_s * 1000, app_s / mini_s);
    std::printf(
        "median memory with web processes: app %.1f MiB, MiniBrowser %.1f MiB; memory ratio %.2f (goal <= 1.20)\n",
        app_m, mini_m, app_m / mini_m);
    return 0;
}
