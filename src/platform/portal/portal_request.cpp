#include "platform/portal/portal_request.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/portal/portal_hotkeys.h"

namespace quillary {
namespace {

constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
// The outcome may wait for the user in the desktop's dialog; past this the registration gives up.
constexpr auto kOutcomeTimeout = std::chrono::minutes(2);

}  // namespace

// The outcome of one request: the Response signal's code and results.
struct PortalOutcome {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    guint32 code = 2;
    GVariant* results = nullptr;

    ~PortalOutcome() {
        if (results) g_variant_unref(results);
    }
};

namespace {

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                 gpointer data) {
    auto& outcome = **static_cast<std::shared_ptr<PortalOutcome>*>(data);
    guint32 code = 2;
    GVariant* results = nullptr;
    if (g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) g_variant_get(params, "(u@a{sv})", &code, &results);
    {
        std::lock_guard lock(outcome.mutex);
        if (!outcome.done) {
            outcome.done = true;
            outcome.code = code;
            std::swap(outcome.results, results);
        }
    }
    if (results) g_variant_unref(results);
    outcome.cv.notify_all();
    // The registration may be waiting in the main loop rather than on the condition.
    g_main_context_wakeup(g_main_context_default());
}

// Waits for the outcome. The thread that owns the main loop keeps it running meanwhile, so
// the window is drawn and the page answered while the desktop's dialog is up; any other thread
// just waits.
bool wait_for(PortalOutcome& outcome, std::chrono::steady_clock::time_point deadline) {
    GMainContext* main = g_main_context_default();
    if (g_main_context_acquire(main)) {
        // Wakes the loop now and then, so the deadline is seen without any other event.
        GSource* tick = g_timeout_source_new(200);
        g_source_set_callback(
            tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
        g_source_attach(tick, main);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(outcome.mutex);
                if (outcome.done) break;
            }
            g_main_context_iteration(main, TRUE);
        }
        g_source_destroy(tick);
        g_source_unref(tick);
        g_main_context_release(main);
    } else {
        std::unique_lock lock(outcome.mutex);
        outcome.cv.wait_until(lock, deadline, [&] { return outcome.done; });
    }
    std::lock_guard lock(outcome.mutex);
    return outcome.done;
}

}  // namespace

PortalConnection::PortalConnection(GDBusConnection* bus) : m_bus(bus) {
    std::string unique = g_dbus_connection_get_unique_name(bus) ? g_dbus_connection_get_unique_name(bus) : "";
    if (!unique.empty() && unique[0] == ':') unique.erase(0, 1);
    for (char& c : unique) {
        if (c == '.') c = '_';
    }
    m_sender = unique;
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
}

PortalConnection::~PortalConnection() {
    stop();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
    g_object_unref(m_bus);
}

Status PortalConnection::start(GDBusSignalCallback on_signal, gpointer data) {
    try {
        m_thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "hotkeys-portal");
            g_main_context_push_thread_default(m_context);
            g_main_loop_run(m_loop);
            g_main_context_pop_thread_default(m_context);
        });
    } catch (const std::system_error& e) {
        return fail(std::string("cannot start the hotkey thread: ") + e.what());
    }
    on_portal_thread([&] {
        m_signals = g_dbus_connection_signal_subscribe(m_bus, nullptr, kShortcutsInterface, nullptr, kPortalPath,
                                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, data, nullptr);
    });
    return {};
}

void PortalConnection::stop() {
    if (!m_thread.joinable()) return;
    // Unsubscribed on the portal thread, which is the one that runs the callbacks, so none runs
    // after this.
    on_portal_thread([this] {
        if (m_signals) g_dbus_connection_signal_unsubscribe(m_bus, m_signals);
        m_signals = 0;
    });
    g_main_loop_quit(m_loop);
    m_thread.join();
}

void PortalConnection::on_portal_thread(const std::function<void()>& fn) {
    struct Job {
        const std::function<void()>* fn;
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    Job job{&fn, {}, {}, false};
    g_main_context_invoke(
        m_context,
        [](gpointer data) -> gboolean {
            auto* j = static_cast<Job*>(data);
            (*j->fn)();
            std::lock_guard lock(j->mutex);
            j->done = true;
            j->cv.notify_all();
            return G_SOURCE_REMOVE;
        },
        &job);
    std::unique_lock lock(job.mutex);
    job.cv.wait(lock, [&] { return job.done; });
}

guint PortalConnection::subscribe_response(const std::string& path, const std::shared_ptr<PortalOutcome>& outcome) {
    guint id = 0;
    // Subscribed on the portal thread so that the Response is handled there, whoever waits.
    on_portal_thread([&] {
        id = g_dbus_connection_signal_subscribe(
            m_bus, nullptr, kRequestInterface, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response,
            new std::shared_ptr<PortalOutcome>(outcome),
            [](gpointer data) { delete static_cast<std::shared_ptr<PortalOutcome>*>(data); });
    });
    return id;
}

Result<Variant> PortalConnection::request(const char* method,
                                          const std::function<GVariant*(const std::string& token)>& params) {
    std::string token = "quillary" + std::to_string(::getpid()) + "_" + std::to_string(++m_next_token);
    // The portal answers on a path made of our bus name and the token; listening there before
    // the call means a quick answer cannot be missed.
    std::string path = std::string(kPortalPath) + "/request/" + m_sender + "/" + token;
    auto outcome = std::make_shared<PortalOutcome>();
    std::vector<guint> subscriptions = {subscribe_response(path, outcome)};
    auto unsubscribe = [&] {
        for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(m_bus, id);
    };

    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(m_bus, kPortalName, kPortalPath, kShortcutsInterface, method, params(token),
                                    G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply) {
        unsubscribe();
        return fail("the desktop's portal failed: " + take_error(error));
    }
    const char* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    std::string handle_path = handle;
    g_variant_unref(reply);
    // Portals before version 0.9 chose the path themselves.
    if (handle_path != path) subscriptions.push_back(subscribe_response(handle_path, outcome));

    bool answered = wait_for(*outcome, std::chrono::steady_clock::now() + kOutcomeTimeout);
    unsubscribe();
    if (!answered) {
        g_dbus_connection_call(m_bus, kPortalName, handle_path.c_str(), kRequestInterface, "Close", nullptr, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
        return fail("the desktop did not answer within two minutes");
    }
    std::lock_guard lock(outcome->mutex);
    if (outcome->code == 1) return fail(kShortcutTurnedDownText);
    if (outcome->code != 0) return fail(kShortcutRefusedText);
    GVariant* results = std::exchange(outcome->results, nullptr);
    return own(results ? results : g_variant_ref_sink(g_variant_new("a{sv}", nullptr)));
}

}  // namespace quillary
