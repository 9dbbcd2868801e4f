#include "portal_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <gio/gio.h>

#include "core/fs.h"
#include "core/json.h"

extern char** environ;

namespace quillary::test {
namespace {

// The bus the test owns: no service files, so nothing is started on demand (a real portal
// installed on the machine stays out of it).
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Starts `argv` with `env` and answers its pid and the first line it writes on stdout.
pid_t spawn_reading_line(std::vector<std::string> argv, const std::vector<std::string>& env, std::string& line) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child. The copy made on descriptor 1 below
    // does not inherit the flag, so it stays open as the child's stdout.
    if (::pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    // Inherited variables are added only when `env` does not set the same name. A
    // DBUS_SESSION_BUS_ADDRESS in `env` thus replaces the one of the developer's session instead
    // of appearing twice.
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const auto& ours : env)
            replaced = replaced || entry.substr(0, entry.find('=')) == ours.substr(0, ours.find('='));
        if (!replaced) env_copy.push_back(entry);
    }
    // These pointers reach into the strings of env_copy, so they are taken only after its last
    // push_back; growing the vector could move the strings.
    std::vector<char*> envp;
    for (auto& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp answers the error number itself and does not report through errno.
    int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    // Our write end is closed next: while it is open, a child that dies early would never show up
    // as end of file on the pipe.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{out[0], POLLIN, 0};
        // Waiting in slices of 200 ms lets the loop look at the 20 second deadline even when the
        // child stays silent.
        if (::poll(&fd, 1, 200) <= 0) continue;
        char buf[256];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    // Anything after the first newline is dropped. Without a newline the partial or empty text is
    // kept, and the caller decides whether it means failure.
    if (auto nl = line.find('\n'); nl != std::string::npos) line.erase(nl);
    return pid;
}

void stop(pid_t pid) {
    // Guards the -1 of a process that was not started: kill(-1) would signal every process the
    // user may signal, and kill(0) the whole process group.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // Up to 50 tries 100 ms apart give the child about five seconds to exit by itself before
    // SIGKILL. waitpid also reaps it, so no zombie is left.
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        ::usleep(100 * 1000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// The stand-in needs Python with GLib's introspection (python3-gi); a Python of one's own
// ahead in PATH may lack it, Debian's own has it.
std::string python_with_gi() {
    // The variable wins unchecked, then the python3 in PATH if it can import gi. The last resort
    // is not tried out here.
    if (const char* chosen = std::getenv("QUILLARY_PYTHON_GI")) return chosen;
    if (std::system("python3 -c 'import gi' >/dev/null 2>&1") == 0) return "python3";
    return "/usr/bin/python3";
}

}  // namespace

PortalBus::PortalBus(Portal portal) {
    std::string config = kBusConfig;
    config.replace(config.find("@DIR@"), 5, m_dir.path());
    std::string config_path = m_dir.path() + "/bus.conf";
    if (!write_file_atomic(config_path, config).ok()) throw std::runtime_error("cannot write the bus configuration");
    // With --nofork the daemon stays our direct child, so the pid kept here is the one stop() can
    // signal and wait for.
    m_daemon = spawn_reading_line({"dbus-daemon", "--config-file=" + config_path, "--nofork", "--print-address=1"}, {},
                                  m_address);
    if (m_address.empty()) throw std::runtime_error("dbus-daemon did not start");

    GError* error = nullptr;
    // A connection made by address needs both flags: one to authenticate as the client, the other
    // to send the bus its Hello and get a unique name.
    m_bus = g_dbus_connection_new_for_address_sync(
        m_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!m_bus) {
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("cannot connect to the test bus: " + text);
    }
    // The bus is up but the portal's name has no owner; m_standin stays -1, which stop() ignores.
    if (portal == Portal::Absent) return;
    std::vector<std::string> argv = {python_with_gi(),
                                     std::string(QUILLARY_SOURCE_DIR) + "/tests/hotkeys/portal_standin.py"};
    if (portal == Portal::WithoutShortcuts) argv.emplace_back("--no-shortcuts");
    std::string ready;
    m_standin = spawn_reading_line(argv, {"DBUS_SESSION_BUS_ADDRESS=" + m_address}, ready);
    if (ready != "ready") throw std::runtime_error("the stand-in portal did not start: " + ready);
}

PortalBus::~PortalBus() {
    stop(m_standin);
    if (m_bus) {
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
        g_object_unref(m_bus);
    }
    stop(m_daemon);
}

std::map<std::string, std::string> PortalBus::host_env(const TempDir& home) const {
    return {{"HOME", home.path()},
            {"APPDATA", "\x01unset"},
            {"QUILLARY_HOTKEYS", "\x01unset"},
            {"DISPLAY", "\x01unset"},
            {"XDG_SESSION_TYPE", "\x01unset"},
            {"WAYLAND_DISPLAY", "wayland-test"},
            {"DBUS_SESSION_BUS_ADDRESS", m_address}};
}

void PortalBus::call(const char* method, const char* args_format, const std::string& a, const std::string& b,
                     bool* answer_out) {
    // g_variant_new gives a floating reference that the call below takes over, so `args` is not
    // released here. Other formats leave it null, for a method without arguments.
    GVariant* args = nullptr;
    if (std::string(args_format) == "(s)")
        args = g_variant_new("(s)", a.c_str());
    else if (std::string(args_format) == "(ss)")
        args = g_variant_new("(ss)", a.c_str(), b.c_str());
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(m_bus, "org.freedesktop.portal.Desktop", "/org/quillary/StandIn",
                                                  "org.quillary.StandIn", method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  5000, nullptr, &error);
    if (!reply) {
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error(std::string("the stand-in portal's ") + method + " failed: " + text);
    }
    if (answer_out) {
        // GLib writes a gboolean, which is an int, so it needs a variable of that size; writing
        // straight into a bool would overrun it.
        gboolean answer = FALSE;
        g_variant_get(reply, "(b)", &answer);
        *answer_out = answer;
    }
    g_variant_unref(reply);
}

void PortalBus::answer(const std::string& mode) { call("Answer", "(s)", mode, "", nullptr); }
void PortalBus::choose(const std::string& id, const std::string& trigger) {
    call("Choose", "(ss)", id, trigger, nullptr);
}

bool PortalBus::press(const std::string& trigger) {
    bool hit = false;
    call("Press", "(s)", trigger, "", &hit);
    return hit;
}

bool PortalBus::release(const std::string& trigger) {
    bool hit = false;
    call("Release", "(s)", trigger, "", &hit);
    return hit;
}

bool PortalBus::change(const std::string& id, const std::string& trigger) {
    bool hit = false;
    call("Change", "(ss)", id, trigger, &hit);
    return hit;
}

// Does not use call(), because the reply is a string and a failure should show up in the compared
// list, not as an exception.
std::vector<std::string> PortalBus::calls() {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(m_bus, "org.freedesktop.portal.Desktop", "/org/quillary/StandIn",
                                                  "org.quillary.StandIn", "Calls", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return {"<no answer>"};
    }
    const char* text = nullptr;
    // `&s` borrows the text from `reply`, so it is parsed before the reply is released. The text
    // is a JSON array: `["CreateSession"]` becomes one entry.
    g_variant_get(reply, "(&s)", &text);
    std::vector<std::string> out = Json::parse(text).get<std::vector<std::string>>();
    g_variant_unref(reply);
    return out;
}

}  // namespace quillary::test
