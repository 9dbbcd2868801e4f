#include "platform/portal/portal_hotkeys.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/accelerator.h"
#include "platform/hotkey_delivery.h"
#include "platform/portal/portal_request.h"
#include "platform/portal/portal_trigger.h"
#include "platform/portal/portal_variant.h"
#include "platform/x11/x11_hotkeys.h"

#include "platform/glib_late.h"

namespace quillary {

const char* const kNoGlobalShortcutsText = "the desktop offers no global shortcuts";
const char* const kShortcutTurnedDownText = "the shortcut was turned down in the desktop's dialog";
const char* const kShortcutRefusedText = "the desktop refused the shortcut";
const char* const kPortalBusyText = "the desktop is still asking about another shortcut";

namespace {

class PortalHotkeys final : public HotkeyService {
public:
    explicit PortalHotkeys(GDBusConnection* bus) : m_portal(bus) {}
    ~PortalHotkeys() override;
    Status start() { return m_portal.start(on_signal, this); }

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

    Result<std::string> open_session();
    Result<std::string> bind(const std::string& session, const std::vector<Bound>& bound, const Bound& wanted);
    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                          GVariant* params, gpointer self);
    void shortcut_signal(std::string_view member, GVariant* params);
    void shortcuts_changed(GVariant* params);

    PortalConnection m_portal;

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

PortalHotkeys::~PortalHotkeys() {
    m_portal.stop();
    if (!m_session.empty()) {
        g_dbus_connection_call(m_portal.bus(), kPortalName, m_session.c_str(), kSessionInterface, "Close", nullptr,
                               nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
        g_dbus_connection_flush_sync(m_portal.bus(), nullptr, nullptr);
    }
}

Result<std::string> PortalHotkeys::open_session() {
    Variant results = TRY(m_portal.request("CreateSession", [](const std::string& token) {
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
    Variant results = TRY(m_portal.request("BindShortcuts", [&](const std::string& token) {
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
        g_dbus_connection_call_sync(m_portal.bus(), kPortalName, session.c_str(), kSessionInterface, "Close", nullptr,
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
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

    HotkeyListener listener;
    std::string shortcut;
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
        listener = m_listener;
        shortcut = hit->text;
    }
    if (pressed) {
        // Newer desktops send a token that lets the program raise its window for this press.
        const char* token = nullptr;
        if (g_variant_lookup(owned.get(), "activation_token", "&s", &token)) set_hotkey_activation_token(token);
    }
    deliver_hotkey(std::move(listener), std::move(shortcut), pressed);
}

}  // namespace

Result<std::shared_ptr<HotkeyService>> make_portal_hotkeys() {
    // Without GIO there is no session bus to ask, as when none runs.
    if (!gio_library().available()) return fail(kNoGlobalShortcutsText);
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
