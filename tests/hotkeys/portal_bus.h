#pragma once
// A private session bus (a dbus-daemon of the test's own, which starts no services) with,
// when asked, the stand-in desktop portal of portal_standin.py on it.

#include <sys/types.h>

#include <map>
#include <string>

#include "host_session.h"

typedef struct _GDBusConnection GDBusConnection;

namespace quillary::test {

enum class Portal {
    Absent,            // nobody owns the portal's name
    WithoutShortcuts,  // a portal that offers no GlobalShortcuts
    WithShortcuts,
};

class PortalBus {
public:
    explicit PortalBus(Portal portal);
    ~PortalBus();
    PortalBus(const PortalBus&) = delete;
    PortalBus& operator=(const PortalBus&) = delete;

    // The environment of a host on a Wayland session with this bus and nothing else: no X11
    // display, no fake hotkeys, the data folder in `home`.
    std::map<std::string, std::string> host_env(const TempDir& home) const;
    const std::string& address() const { return m_address; }

    // The stand-in's control calls (see portal_standin.py).
    void answer(const std::string& mode);
    void choose(const std::string& id, const std::string& trigger);
    bool press(const std::string& trigger);
    bool release(const std::string& trigger);
    // The user binds shortcut `id` to `trigger` in the desktop's settings; false when no live
    // session holds it.
    bool change(const std::string& id, const std::string& trigger);
    // What the program asked of the portal, one text per call.
    std::vector<std::string> calls();

private:
    void call(const char* method, const char* args_format, const std::string& a, const std::string& b,
              bool* answer_out);

    TempDir m_dir;
    pid_t m_daemon = -1;
    pid_t m_standin = -1;
    std::string m_address;
    GDBusConnection* m_bus = nullptr;
};

}  // namespace quillary::test
