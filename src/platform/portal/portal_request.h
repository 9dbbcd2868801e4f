#pragma once
// One connection to the desktop portal, with a thread of its own that runs the connection's
// signal callbacks, and the portal's request pattern on it: a method call answers at once with a
// request object, and the outcome comes later as that object's Response signal, after the
// desktop's dialog if it shows one.

#include "platform/glib_late.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/result.h"
#include "platform/portal/portal_variant.h"

namespace quillary {

inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
inline constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// A method call answers at once (the outcome comes later as a signal); this bounds a portal
// that does not answer at all, including one that is being started by the bus.
inline constexpr int kCallTimeoutMs = 10000;

// One request's outcome, as its Response signal brings it.
struct PortalOutcome;

class PortalConnection {
public:
    // Takes the reference `bus` holds.
    explicit PortalConnection(GDBusConnection* bus);
    ~PortalConnection();
    PortalConnection(const PortalConnection&) = delete;
    PortalConnection& operator=(const PortalConnection&) = delete;

    // Starts the portal thread and subscribes `on_signal` to every signal of GlobalShortcuts.
    Status start(GDBusSignalCallback on_signal, gpointer data);
    // Ends the subscription and the thread: no callback runs after it. The connection stays open.
    void stop();

    GDBusConnection* bus() const { return m_bus; }

    // Calls `method` of GlobalShortcuts with the parameters `params` builds around the request's
    // token and waits for the outcome: its results, or the reason it failed (turned down in the
    // dialog, refused, no answer within two minutes). While it waits, the thread that owns the
    // main loop keeps it running, so the window is drawn and the page answered meanwhile.
    Result<Variant> request(const char* method, const std::function<GVariant*(const std::string& token)>& params);

private:
    void on_portal_thread(const std::function<void()>& fn);
    guint subscribe_response(const std::string& path, const std::shared_ptr<PortalOutcome>& outcome);

    GDBusConnection* m_bus;
    std::string m_sender;  // the unique bus name as request paths spell it: ":1.42" is "1_42"
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;
    guint m_signals = 0;
    std::atomic<unsigned> m_next_token{0};
};

}  // namespace quillary
