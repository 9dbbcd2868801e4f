#include "platform/portal/portal_hotkeys.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/accelerator.h"
#include "platform/portal/portal_trigger.h"
#include "platform/x11/x11_hotkeys.h"

#include <gio/gio.h>

namespace quillary {

const char* const kNoGlobalShortcutsText = "the desktop offers no global shortcuts";
const char* const kShortcutTurnedDownText = "the shortcut was turned down in the desktop's dialog";
const char* const kShortcutRefusedText = "the desktop refused the shortcut";
const char* const kPortalBusyText = "the desktop is still asking about another shortcut";

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// A method call answers at once (the outcome comes later as a signal); this bounds a portal
// that does not answer at all, including one that is being started by the bus.
constexpr int kCallTimeoutMs = 10000;
// The outcome may wait for the user in the desktop's dialog; past this the registration gives up.
constexpr auto kOutcomeTimeout = std::chrono::minutes(2);

using Variant = std::unique_ptr<GVariant, void (*)(GVariant*)>;

Variant own(GVariant* v) {
    return Variant(v, [](GVariant* p) {
        if (p) g_variant_unref(p);
    });
}

std::string take_error(GError*& error) {
    if (!error) return "unknown error";
    g_dbus_error_strip_remote_error(error);
    std::string text = error->message;
    g_clear_error(&error);
    return text;
}

// The outcome of one request: the Response signal's code and results.
struct Outcome {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    guint32 code = 2;
    GVariant* results = nullptr;

    ~Outcome() {
        if (results) g_variant_unref(results);
    }
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                 gpointer data) {
    auto& outcome = **static_cast<std::shared_ptr<Outcome>*>(data);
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
bool wait_for(Outcome& outcome, std::chrono::steady_clock::time_point deadline) {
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

struct Delivery {
    HotkeyListener listener;
    std::string shortcut;
    bool pressed;
};

gboolean deliver(gpointer data) {
    auto* d = static_cast<Delivery*>(data);
    try {
        d->listener(d->shortcut, d->pressed);
    } catch (...) {
        // The key handler's failures stay with it; the next press is delivered all the same.
    }
    return G_SOURCE_REMOVE;
}

// Runs `fn` where the presses go: on the thread of GLib's default main context (the app's event
// loop), or right here when no loop runs that context (the headless host). Jobs queued for
// the loop run in the order they were queued.
void run_on_main(std::function<void()> fn) {
    auto run = [](gpointer data) -> gboolean {
        try {
            (*static_cast<std::function<void()>*>(data))();
        } catch (...) {
            // The handler's failures stay with it.
        }
        return G_SOURCE_REMOVE;
    };
    GMainContext* main = g_main_context_default();
    if (g_main_context_acquire(main)) {
        run(&fn);
        g_main_context_release(main);
        return;
    }
    g_main_context_invoke_full(main, G_PRIORITY_DEFAULT, run, new std::function<void()>(std::move(fn)),
                               [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

class PortalHotkeys final : public HotkeyService {
public:
    explicit PortalHotkeys(GDBusConnection* bus);
    ~PortalHotkeys() override;
    Status start();

    Result<std::string> register_shortcut(std::string_view shortcut) override;
    void unregister_all() override;
    void set_listener(HotkeyListener listener) override;
    void set_change_listener(HotkeyChangeListener listener) override;

private:
    struct Bound {
        std::string id;    // the portal's name of the shortcut: the keys first asked for
        std::string text;  // as the program stores and reports it
        Accelerator asked;
        Accelerator keys;        // as the desktop bound it
        std::string asked_text;  // the text as registered
    };

    void on_portal_thread(const std::function<void()>& fn);
    guint subscribe_response(const std::string& path, const std::shared_ptr<Outcome>& outcome);
    Result<Variant> request(const char* method, const std::function<GVariant*(const std::string& token)>& params);
    Result<std::string> open_session();
    Result<std::string> bind(const std::string& session, const std::vector<Bound>& bound, const Bound& wanted);
    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                          GVariant* params, gpointer self);
    void shortcut_signal(std::string_view member, GVariant* params);
    void shortcuts_changed(GVariant* params);

    GDBusConnection* m_bus;
    std::string m_sender;  // the unique bus name as request paths spell it: ":1.42" is "1_42"
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;
    guint m_signals = 0;
    std::atomic<unsigned> m_next_token{0};

    std::mutex m_mutex;  // guards everything below
    std::string m_session;
    std::vector<Bound> m_bound;
    std::vector<std::string> m_down;  // ids whose keys are held: a held key is one press
    // The id each set of keys was first bound under in this process. A shortcut whose keys the
    // user changed in the dialog keeps its id when it is bound again, so the desktop knows it
    // and does not ask a second time.
    std::vector<std::pair<Accelerator, std::string>> m_ids;
    HotkeyListener m_listener;
    HotkeyChangeListener m_change_listener;
    bool m_busy = false;  // a registration is waiting for the desktop
};

PortalHotkeys::PortalHotkeys(GDBusConnection* bus) : m_bus(bus) {
    std::string unique = g_dbus_connection_get_unique_name(bus) ? g_dbus_connection_get_unique_name(bus) : "";
    if (!unique.empty() && unique[0] == ':') unique.erase(0, 1);
    for (char& c : unique) {
        if (c == '.') c = '_';
    }
    m_sender = unique;
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
}

PortalHotkeys::~PortalHotkeys() {
    if (m_thread.joinable()) {
        // Unsubscribed on the portal thread, which is the one that runs the callbacks, so none
        // runs after this.
        on_portal_thread([this] {
            if (m_signals) g_dbus_connection_signal_unsubscribe(m_bus, m_signals);
        });
        g_main_loop_quit(m_loop);
        m_thread.join();
    }
    if (!m_session.empty()) {
        g_dbus_connection_call(m_bus, kPortalName, m_session.c_str(), kSessionInterface, "Close", nullptr, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
        g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
    }
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
    g_object_unref(m_bus);
}

Status PortalHotkeys::start() {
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
    on_portal_thread([this] {
        m_signals = g_dbus_connection_signal_subscribe(m_bus, nullptr, kShortcutsInterface, nullptr, kPortalPath,
                                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    });
    return {};
}

void PortalHotkeys::on_portal_thread(const std::function<void()>& fn) {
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

guint PortalHotkeys::subscribe_response(const std::string& path, const std::shared_ptr<Outcome>& outcome) {
    guint id = 0;
    // Subscribed on the portal thread so that the Response is handled there, whoever waits.
    on_portal_thread([&] {
        id = g_dbus_connection_signal_subscribe(
            m_bus, nullptr, kRequestInterface, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response,
            new std::shared_ptr<Outcome>(outcome),
            [](gpointer data) { delete static_cast<std::shared_ptr<Outcome>*>(data); });
    });
    return id;
}

Result<Variant> PortalHotkeys::request(const char* method,
                                       const std::function<GVariant*(const std::string& token)>& params) {
    std::string token = "quillary" + std::to_string(::getpid()) + "_" + std::to_string(++m_next_token);
    // The portal answers on a path made of our bus name and the token; listening there before
    // the call means a quick answer cannot be missed.
    std::string path = std::string(kPortalPath) + "/request/" + m_sender + "/" + token;
    auto outcome = std::make_shared<Outcome>();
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

Result<std::string> PortalHotkeys::open_session() {
    Variant results = TRY(request("CreateSession", [](const std::string& token) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token.c_str()));
        return g_variant_new("(a{sv})", &options);
    }));
    // The portal documents the handle as an object path and sends it as a string.
    Variant handle = own(g_variant_lookup_value(results.get(), "session_handle", nullptr));
    if (handle && (g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) ||
                   g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH))) {
        std::string session = g_variant_get_string(handle.get(), nullptr);
        if (g_variant_is_object_path(session.c_str())) return session;
    }
    return fail("the desktop opened no shortcut session");
}

Result<std::string> PortalHotkeys::bind(const std::string& session, const std::vector<Bound>& bound,
                                        const Bound& wanted) {
    // The desktop binds the session's whole set at once, so the shortcuts bound before are
    // sent again with their keys as they are now.
    Variant results = TRY(request("BindShortcuts", [&](const std::string& token) {
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
        auto add = [&](const Bound& b) {
            GVariantBuilder props;
            g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
            std::string description = "Quillary: " + b.text;
            g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(description.c_str()));
            g_variant_builder_add(&props, "{sv}", "preferred_trigger",
                                  g_variant_new_string(portal_trigger(b.keys).c_str()));
            g_variant_builder_add(&shortcuts, "(sa{sv})", b.id.c_str(), &props);
        };
        for (const auto& b : bound) add(b);
        add(wanted);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        return g_variant_new("(oa(sa{sv})sa{sv})", session.c_str(), &shortcuts, "", &options);
    }));

    Variant list = own(g_variant_lookup_value(results.get(), "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
    // A desktop that answers without the list bound what it was given.
    if (!list) return wanted.text;
    GVariantIter iter;
    g_variant_iter_init(&iter, list.get());
    const char* id = nullptr;
    GVariant* props = nullptr;
    std::optional<std::string> chosen;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
        Variant owned = own(props);
        if (wanted.id != id) continue;
        chosen = wanted.text;
        const char* trigger = nullptr;
        if (!g_variant_lookup(props, "trigger_description", "&s", &trigger)) continue;
        // The keys the user confirmed or picked. A description that names no keys this
        // program can write (a desktop that binds elsewhere, in its own settings) leaves the
        // text as asked: the presses come all the same.
        auto keys = parse_portal_trigger(trigger);
        if (keys.ok() && keys.value() != wanted.asked) chosen = accelerator_text(keys.value());
    }
    if (!chosen) return fail("the desktop did not bind the shortcut");
    return *chosen;
}

Result<std::string> PortalHotkeys::register_shortcut(std::string_view shortcut) {
    Accelerator asked = TRY(parse_accelerator(shortcut));
    std::vector<Bound> bound;
    std::string session;
    {
        std::lock_guard lock(m_mutex);
        // The wait keeps the main loop running, so the page may ask for another change meanwhile.
        if (m_busy) return fail(kPortalBusyText);
        for (const auto& b : m_bound) {
            if (b.asked == asked || b.keys == asked) return fail(kHotkeyRegisteredText);
        }
        m_busy = true;
        bound = m_bound;
        session = m_session;
    }
    struct Idle {
        PortalHotkeys* self;
        ~Idle() {
            std::lock_guard lock(self->m_mutex);
            self->m_busy = false;
        }
    } idle{this};

    if (session.empty()) {
        session = TRY(open_session());
        std::lock_guard lock(m_mutex);
        m_session = session;
    }
    Bound wanted{accelerator_text(asked), std::string(shortcut), asked, asked, std::string(shortcut)};
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [keys, id] : m_ids) {
            if (keys == asked) wanted.id = id;
        }
        // Two shortcuts of one session never share an id.
        auto taken = [&](const std::string& id) {
            return std::any_of(bound.begin(), bound.end(), [&](const Bound& b) { return b.id == id; });
        };
        while (taken(wanted.id)) wanted.id += "'";
    }
    std::string text = TRY(bind(session, bound, wanted));
    if (text != wanted.text) wanted.keys = parse_accelerator(text).value();
    wanted.text = text;
    std::lock_guard lock(m_mutex);
    bool known = false;
    for (const auto& [keys, id] : m_ids) known = known || keys == wanted.keys;
    if (!known) m_ids.emplace_back(wanted.keys, wanted.id);
    m_bound.push_back(std::move(wanted));
    return text;
}

void PortalHotkeys::unregister_all() {
    std::string session;
    {
        std::lock_guard lock(m_mutex);
        // A registration that waits for the desktop is the outer one's to finish.
        if (m_busy) return;
        session = std::exchange(m_session, std::string());
        m_bound.clear();
        m_down.clear();
    }
    if (session.empty()) return;
    // Closing the session lets go of every shortcut bound in it; the next registration opens
    // a new one.
    GVariant* reply =
        g_dbus_connection_call_sync(m_bus, kPortalName, session.c_str(), kSessionInterface, "Close", nullptr, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
}

void PortalHotkeys::set_listener(HotkeyListener listener) {
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

void PortalHotkeys::set_change_listener(HotkeyChangeListener listener) {
    std::lock_guard lock(m_mutex);
    m_change_listener = std::move(listener);
}

void PortalHotkeys::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                              GVariant* params, gpointer self) {
    static_cast<PortalHotkeys*>(self)->shortcut_signal(member, params);
}

// The user bound some of the session's shortcuts to other keys in the desktop's settings. Each
// one whose new keys this program can write takes them on, as the keys picked in the dialog
// at its binding do; one the desktop describes in words of its own keeps its text.
void PortalHotkeys::shortcuts_changed(GVariant* params) {
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
    const char* session = nullptr;
    GVariant* list = nullptr;
    g_variant_get(params, "(&o@a(sa{sv}))", &session, &list);
    Variant owned_list = own(list);

    std::vector<std::pair<std::string, std::string>> changes;
    HotkeyChangeListener listener;
    {
        std::lock_guard lock(m_mutex);
        if (m_session != session) return;
        GVariantIter iter;
        g_variant_iter_init(&iter, list);
        const char* id = nullptr;
        GVariant* props = nullptr;
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
            Variant owned = own(props);
            const char* trigger = nullptr;
            if (!g_variant_lookup(props, "trigger_description", "&s", &trigger)) continue;
            auto keys = parse_portal_trigger(trigger);
            if (!keys.ok()) continue;
            for (auto& b : m_bound) {
                if (b.id != id || b.keys == keys.value()) continue;
                std::string text = keys.value() == b.asked ? b.asked_text : accelerator_text(keys.value());
                changes.emplace_back(b.text, text);
                b.text = text;
                b.keys = keys.value();
                // Bound again under these keys, the shortcut keeps the id the desktop knows.
                bool known = false;
                for (const auto& [k, known_id] : m_ids) known = known || k == b.keys;
                if (!known) m_ids.emplace_back(b.keys, b.id);
            }
        }
        listener = m_change_listener;
    }
    if (!listener || changes.empty()) return;
    run_on_main([listener = std::move(listener), changes = std::move(changes)] {
        for (const auto& [was, now] : changes) listener(was, now);
    });
}

void PortalHotkeys::shortcut_signal(std::string_view member, GVariant* params) {
    if (member == "ShortcutsChanged") {
        shortcuts_changed(params);
        return;
    }
    bool pressed = member == "Activated";
    if (!pressed && member != "Deactivated") return;
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(osta{sv})"))) return;
    const char* session = nullptr;
    const char* id = nullptr;
    guint64 timestamp = 0;
    GVariant* options = nullptr;
    g_variant_get(params, "(&o&st@a{sv})", &session, &id, &timestamp, &options);
    Variant owned = own(options);

    Delivery delivery{{}, {}, pressed};
    {
        std::lock_guard lock(m_mutex);
        if (m_session != session) return;  // a closed session's late signal
        const Bound* hit = nullptr;
        for (const auto& b : m_bound) {
            if (b.id == id) hit = &b;
        }
        if (!hit) return;
        auto down = std::find(m_down.begin(), m_down.end(), hit->id);
        if (pressed) {
            if (down != m_down.end()) return;  // still held
            m_down.push_back(hit->id);
        } else {
            if (down == m_down.end()) return;
            m_down.erase(down);
        }
        delivery.listener = m_listener;
        delivery.shortcut = hit->text;
    }
    if (pressed) {
        // Newer desktops send a token that lets the program raise its window for this press.
        const char* token = nullptr;
        if (g_variant_lookup(owned.get(), "activation_token", "&s", &token)) set_hotkey_activation_token(token);
    }
    if (!delivery.listener) return;
    // This thread's own context is the portal's, so GLib would queue the press on the main
    // context even where no loop runs it (the headless host); it runs here then.
    GMainContext* main = g_main_context_default();
    if (g_main_context_acquire(main)) {
        deliver(&delivery);
        g_main_context_release(main);
        return;
    }
    g_main_context_invoke_full(main, G_PRIORITY_DEFAULT, deliver, new Delivery(std::move(delivery)),
                               [](gpointer data) { delete static_cast<Delivery*>(data); });
}

}  // namespace

Result<std::shared_ptr<HotkeyService>> make_portal_hotkeys() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        g_clear_error(&error);
        return fail(kNoGlobalShortcutsText);
    }
    // A connection of its own: its signals are handled on the portal thread, apart from any
    // other user of the session bus in the process.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!bus) {
        g_clear_error(&error);
        return fail(kNoGlobalShortcutsText);
    }
    GVariant* version =
        g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"),
                                    G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!version) {
        g_clear_error(&error);
        g_object_unref(bus);
        return fail(kNoGlobalShortcutsText);
    }
    g_variant_unref(version);
    auto service = std::make_shared<PortalHotkeys>(bus);
    TRY_STATUS(service->start());
    return std::shared_ptr<HotkeyService>(std::move(service));
}

}  // namespace quillary
