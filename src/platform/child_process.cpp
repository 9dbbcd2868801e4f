/*
 * Starts a program with posix_spawnp, collects what it prints on its two output pipes and turns
 * its end into a ChildOutcome. Control in run_child goes one way: make the pipes, describe the
 * child's descriptors and signals, spawn, close this side's write ends, read until both pipes end
 * or the deadline passes, then kill if needed and reap. Fd and SpawnSetup release descriptors and
 * spawn objects on the early returns too. Failures before the child exists come back as a failed
 * Result; after that, the outcome itself tells how the run ended.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/fs.h"

extern char** environ;

namespace quillary {
namespace {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Closes the descriptor held so far before taking the new one; without an argument it just
    // closes, and a second call then does nothing.
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

struct Pipe {
    Fd read_end;
    Fd write_end;
};

Status make_pipe(Pipe& p) {
    int fds[2];
    // Close-on-exec keeps the pipe ends out of other programs this process starts. The dup2 copies
    // made for the child as 1 and 2 do not carry the flag, so they survive its exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(system_text(errno));
    p.read_end.reset(fds[0]);
    p.write_end.reset(fds[1]);
    return {};
}

// Owns the spawn attributes and file actions so that every return path destroys them.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// Reaps the child, starting the wait again when a signal interrupts it. An exit with status 3
// gives 3; death by a signal, or a failed wait, gives -1.
int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Status check_runnable(const std::string& program) {
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0) return fail(system_text(errno));
    // Directories usually carry the execute bit too, so access() alone would let them through.
    if (!S_ISREG(st.st_mode)) return fail("it is not a file");
    // access() also refuses execution on a file system mounted without it.
    if (::access(program.c_str(), X_OK) != 0) return fail(system_text(errno));
    return {};
}

Result<ChildOutcome> run_child(const ChildCommand& command) {
    // An empty vector would leave argv[0] null at the spawn, so it is reported as a missing
    // program.
    if (command.argv.empty()) return fail(system_text(ENOENT));
    Pipe out, err;
    TRY_STATUS(make_pipe(out));
    TRY_STATUS(make_pipe(err));

    SpawnSetup setup;
    // The child performs these actions in the order they were added, before the exec.
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out.write_end.get(), 1);
    posix_spawn_file_actions_adddup2(&setup.actions, err.write_end.get(), 2);
    if (command.working_dir) posix_spawn_file_actions_addchdir_np(&setup.actions, command.working_dir->c_str());
    // The child starts with no blocked signals and SIGPIPE at its default, whatever this
    // process has set for itself.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    // Its own process group, so that a kill at the time limit also reaches anything it started.
    posix_spawnattr_setpgroup(&setup.attr, 0);
    // The mask, defaults and group set above take effect only through these flags.
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    // These pointers borrow the strings in command, which outlive the spawn call; the null marks
    // the end of the vector.
    for (const auto& a : command.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), environ);
    // While this process holds a write end, the reads below would never see end of file, so both
    // are closed even when the spawn failed.
    out.write_end.reset();
    err.write_end.reset();
    // posix_spawnp returns its error number rather than setting errno.
    if (rc != 0) return fail(system_text(rc));

    ChildOutcome outcome;
    auto deadline =
        command.time_limit ? std::optional(std::chrono::steady_clock::now() + *command.time_limit) : std::nullopt;
    // Both pipes are drained together: a child that fills one of them while this side waits on
    // the other would otherwise block for ever.
    pollfd fds[2] = {{out.read_end.get(), POLLIN, 0}, {err.read_end.get(), POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open_pipes = 2;
    char buf[65536];
    while (open_pipes > 0) {
        int timeout_ms = -1;
        if (deadline) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                outcome.timed_out = true;
                break;
            }
            // The milliseconds were rounded down, so one is added to avoid waking just short of
            // the deadline: 250.7 ms left becomes 250, then 251. The cap keeps the cast within
            // int; a poll that ends at the cap merely goes round the loop again.
            timeout_ms = static_cast<int>(std::min<long long>(left.count() + 1, 60000));
        }
        int n = ::poll(fds, 2, timeout_ms);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
            if (r > 0) {
                sinks[i]->append(buf, static_cast<size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                // poll ignores negative descriptors, so a finished pipe no longer wakes the loop.
                // The descriptor itself is still closed by its Fd.
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    // The child leads its own group, so the negated pid names the whole group. The kill comes
    // before the reaping, while the pid still belongs to this child.
    if (outcome.timed_out) ::kill(-pid, SIGKILL);
    outcome.exit_code = wait_for(pid);
    return outcome;
}

}  // namespace quillary
