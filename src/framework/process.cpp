#include "framework/process.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/fs.h"

extern char** environ;

namespace quillary {
namespace {

std::vector<std::string>& saved() {
    static std::vector<std::string> args;
    return args;
}

std::filesystem::path& saved_program() {
    static std::filesystem::path path;
    return path;
}

std::filesystem::path current_program() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    // Once the file was replaced the link names the old one with this mark after it.
    constexpr std::string_view deleted = " (deleted)";
    std::string text = exe.string();
    if (text.size() > deleted.size() && text.compare(text.size() - deleted.size(), deleted.size(), deleted) == 0)
        text.resize(text.size() - deleted.size());
    return text;
}

}  // namespace

void save_process_args(int argc, char** argv) {
    saved().assign(argv, argv + argc);
    saved_program() = current_program();
}

std::filesystem::path program_path() {
    if (!saved_program().empty()) return saved_program();
    return current_program();
}

const std::vector<std::string>& process_args() { return saved(); }

bool has_process_flag(std::string_view flag) {
    const auto& args = saved();
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == flag) return true;
    }
    return false;
}

std::filesystem::path executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return exe.parent_path();
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path(".") : cwd;
}

void restart_process() { restart_process_from(program_path()); }

void restart_process_from(const std::filesystem::path& program) {
    std::vector<std::string> args = saved();
    if (args.empty()) args.emplace_back("quillary");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The new process starts with the default signal dispositions and an empty mask, whatever
    // the thread that asked for the restart had.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // The program's path, not /proc/self/exe: after an update that link still names the old
    // program, and the restart would start the version that was just replaced.
    std::string path = program.empty() ? std::string("/proc/self/exe") : program.string();
    int rc = ::posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) std::fprintf(stderr, "[restart] could not start the program again: %s\n", system_text(rc).c_str());
    std::fflush(nullptr);
    // No static destructors: detached threads may still be running.
    ::_exit(0);
}

}  // namespace quillary
