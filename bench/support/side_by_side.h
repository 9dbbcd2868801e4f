#pragma once
// Measuring two things side by side in one run: each pair is run alternately, so that whatever
// the shared machine is doing meanwhile weighs on both alike, and the medians are compared.
// Also ripgrep as the yardstick, the cores a measurement may use, and a child's peak memory.

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quillary::bench {

struct PairTimes {
    double a = 0;  // median seconds
    double b = 0;
};

inline double seconds_of(const std::function<void()>& fn) {
    auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs a then b, `rounds` times over, and answers the median of each.
inline PairTimes interleaved(int rounds, const std::function<void()>& a, const std::function<void()>& b) {
    std::vector<double> ta, tb;
    for (int i = 0; i < rounds; ++i) {
        ta.push_back(seconds_of(a));
        tb.push_back(seconds_of(b));
    }
    return PairTimes{median(ta), median(tb)};
}

// The cores this process may run on.
inline int usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return static_cast<int>(std::thread::hardware_concurrency());
    return CPU_COUNT(&set);
}

// Keeps the calling thread, and the threads and processes it starts from now on, to the first
// `cores` cores it was allowed; 0 gives back all of them.
inline void use_cores(int cores) {
    static cpu_set_t all;
    static bool saved = false;
    if (!saved) {
        sched_getaffinity(0, sizeof all, &all);
        saved = true;
    }
    if (cores <= 0) {
        sched_setaffinity(0, sizeof all, &all);
        return;
    }
    cpu_set_t some;
    CPU_ZERO(&some);
    int taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < cores; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &some);
            ++taken;
        }
    sched_setaffinity(0, sizeof some, &some);
}

// Runs a program with its output thrown away and `input` on its standard input; answers its
// exit status (-1 when it could not be started).
inline int run_program(const std::vector<std::string>& args, const std::string& input = {}, char** env = environ) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int in[2];
    if (pipe(in) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    if (spawned != 0) {
        close(in[1]);
        return -1;
    }
    if (!input.empty()) (void)!write(in[1], input.data(), input.size());
    close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The peak resident memory (VmHWM, kB) of a running process; 0 when it cannot be read.
inline long peak_resident_kb(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

// A line-protocol program started with `input` on its standard input, until it has written
// `answers` answer lines (those beginning {"id"; events are passed over).
struct AnsweredRun {
    double seconds = -1;  // from its start to that answer line; -1 when it could not be run or ended first
    long peak_kb = 0;     // its own peak resident memory at that moment
};

// Runs it, then lets it finish (untimed). The peak is read from the live process because the
// usage a parent collects at exit also counts the parent's pages that a spawned child shared
// before it started the program. `each_answer`, when given, sees every answer line and the
// seconds since the start at which it came, and may answer true to stop there; `feed`, when given, runs on a thread of
// its own after `input` is written and may write more lines to the program's input (the descriptor it is given) until
// it returns.
inline AnsweredRun run_until_answers(const std::vector<std::string>& args, const std::string& input, size_t answers,
                                     char** env = environ,
                                     const std::function<bool(const std::string&, double)>& each_answer = {},
                                     const std::function<void(int)>& feed = {}) {
    AnsweredRun out;
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int in[2], pipe_out[2];
    if (pipe(in) != 0) return out;
    if (pipe(pipe_out) != 0) {
        close(in[0]);
        close(in[1]);
        return out;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, pipe_out[0]);
    pid_t pid = 0;
    auto start = std::chrono::steady_clock::now();
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(pipe_out[1]);
    if (spawned != 0) {
        close(in[1]);
        close(pipe_out[0]);
        return out;
    }
    (void)!write(in[1], input.data(), input.size());
    std::thread feeder;
    if (feed) feeder = std::thread([&] { feed(in[1]); });
    size_t lines = 0;
    std::string line;  // the line being read; only its start unless `each_answer` wants it whole
    char buf[65536];
    while (lines < answers) {
        ssize_t n = read(pipe_out[0], buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                if (line.starts_with("{\"id\"")) {
                    ++lines;
                    double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    if (each_answer && each_answer(line, at)) lines = answers;
                    if (lines == answers) {
                        out.seconds = at;
                        break;
                    }
                }
                line.clear();
            } else if (each_answer || line.size() < 5) {
                line += buf[i];
            }
        }
    }
    if (lines >= answers) out.peak_kb = peak_resident_kb(pid);
    // What it still writes is read away meanwhile, so that neither side waits on a full pipe.
    std::thread drain([&] {
        char rest[65536];
        while (read(pipe_out[0], rest, sizeof rest) > 0) {}
    });
    if (feeder.joinable()) feeder.join();
    close(in[1]);
    drain.join();
    close(pipe_out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

inline long peak_kb_after_answers(const std::vector<std::string>& args, const std::string& input, size_t answers,
                                  char** env = environ) {
    return run_until_answers(args, input, answers, env).peak_kb;
}

// `rg -i -F -l -j THREADS WORD FOLDER/`; false when ripgrep is missing or fails (1, nothing
// found, is a finished search).
inline bool ripgrep(const std::string& word, const std::filesystem::path& folder, int threads) {
    int status = run_program({"rg", "-i", "-F", "-l", "-j", std::to_string(threads), word, folder.string() + "/"});
    return status == 0 || status == 1;
}

inline uint64_t folder_bytes(const std::filesystem::path& folder) {
    uint64_t total = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        std::error_code size_ec;
        auto size = e.file_size(size_ec);
        if (!size_ec) total += size;
    }
    return total;
}

inline void print_ratio(const std::string& what, double a, double b, double goal) {
    if (a > 0 && b > 0)
        std::printf("%s = %.2f (goal <= %.2f: %s)\n", what.c_str(), a / b, goal, a / b <= goal ? "met" : "missed");
}

}  // namespace quillary::bench
