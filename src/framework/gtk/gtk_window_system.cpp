#include "framework/gtk/gtk_window_system.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#undef Status  // Xlib's macro; the program's Status is a type

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/app_origin.h"
#include "framework/gtk/gtk_asset_scheme.h"
#include "framework/gtk/gtk_automation.h"
#include "framework/gtk/gtk_main_window.h"
#include "framework/gtk/gtk_memory.h"
#include "framework/gtk/gtk_page_boundary.h"
#include "framework/gtk/gtk_policy_reports.h"
#include "framework/page_scripts.h"
#include "framework/process.h"
#include "platform/hotkeys.h"

namespace quillary {
namespace {

// How long the page has to run its unload handlers when the window is closed.
constexpr guint kCloseGraceMs = 3000;

struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

class GtkShell final : public WindowBackend {
public:
    GtkShell(AppContext context, bool automation) : m_automation(automation), m_context_for_build(std::move(context)) {}

    Status build(AppBuilder builder);
    void create_main_window();

    // WindowBackend
    void wake() override;
    void show_main_window() override;
    void before_exit() override;
    Status open_url(const std::string& url) override;

    static gboolean on_end_signal(gpointer self);

private:
    static gboolean on_flush(gpointer self);
    static gboolean on_answers_expired(gpointer self);
    static gboolean on_present(gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static void on_close(WebKitWebView*, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_close_overdue(gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);

    void flush();
    void drop_pending_replies();
    CallOrigin origin() const;

    bool m_automation;
    AppContext m_context_for_build;
    App* m_app = nullptr;  // lives until the process ends: detached threads may still emit
    AssetScheme m_scheme{};
    WebKitWebContext* m_web_context = nullptr;
    WebKitUserContentManager* m_content = nullptr;
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    guint m_close_timeout = 0;  // set while the page is being asked to close
    std::map<uint64_t, PendingReply> m_replies;
    uint64_t m_next_reply = 1;
    // bench/startup measures the time to the page's first answered command by this line.
    bool m_report_first_answer = g_getenv("QUILLARY_STARTUP_PROBE") != nullptr;
};

// A script string of `text` (UTF-8), made from its bytes: made from a C string, the 10 MB listing
// of a large notebook took 0.13 s on the event loop at the launch; from its bytes, the same text
// takes about a third of that the first time and a tenth after.
JSCValue* reply_string(JSCContext* context, const std::string& text) {
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return value;
}

std::string data_folder(const char* base, const std::string& identifier) {
    gchar* path = g_build_filename(base, identifier.c_str(), "webview", nullptr);
    std::string out = path;
    g_free(path);
    return out;
}

Status GtkShell::build(AppBuilder builder) {
    const AppConfig& config = m_context_for_build.config;
    g_set_application_name(config.display_name.c_str());

    // The page's storage (its local storage among it) lives under the user's data folder and
    // survives restarts; the web view names its folders after scheme and host.
    std::string data_dir = data_folder(g_get_user_data_dir(), config.identifier);
    std::string cache_dir = data_folder(g_get_user_cache_dir(), config.identifier);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    m_web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // Every file comes from memory; a browser's caching would only cost memory.
    webkit_web_context_set_cache_model(m_web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    m_app = new App(std::move(builder), std::move(m_context_for_build), *this);
    if (m_automation) allow_automation(m_web_context, m_app->context(), &m_view);
    const AppContext& ctx = m_app->context();
    m_scheme = AssetScheme{ctx.assets.get(), ctx.config.security.content_policy, &m_app->answers()};
    register_asset_scheme(m_web_context, &m_scheme);

    m_content = webkit_user_content_manager_new();
    // Both halves of the bridge run in the top frame only, and only while it shows the program's
    // own origin. The handlers exist only in the bridge's own world, which no frame's scripts
    // reach: a frame, whatever it shows, has nothing to post to.
    std::string allowed_pages = std::string(kAppOrigin) + "/*";
    const char* allow_list[] = {allowed_pages.c_str(), nullptr};
    auto add_script = [&](const std::string& source, const char* world) {
        WebKitUserScript* script =
            world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow_list,
                                                     nullptr)
                  : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(m_content, script);
        webkit_user_script_unref(script);
    };
    add_script(bridge_world_script(), kBridgeWorldName);
    for (const auto& source : m_app->page_scripts()) add_script(source, nullptr);
    std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandlerName;
    g_signal_connect(m_content, signal.c_str(), G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content, kBridgeHandlerName,
                                                                           kBridgeWorldName);
    log_policy_reports(m_content, &m_view);
    return Status();
}

void GtkShell::create_main_window() {
    const AppContext& ctx = m_app->context();
    const WindowConfig* wc = nullptr;
    for (const auto& w : ctx.config.windows) {
        if (w.label == "main" && w.create) wc = &w;
    }
    if (!wc) return;

    set_default_window_icon(ctx.default_window_icon);
    m_view = make_page_view(m_web_context, m_content, m_automation);
    keep_page_in_bounds(m_view);
    g_signal_connect(m_view, "close", G_CALLBACK(on_close), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

    GtkWindow* window = make_main_window(*wc, GTK_WIDGET(m_view));
    m_window = GTK_WIDGET(window);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);

    webkit_web_view_load_uri(m_view, app_url(wc->url).c_str());
    show_main_window_as_configured(window, GTK_WIDGET(m_view), *wc);
    m_app->run_setup();
}

CallOrigin GtkShell::origin() const {
    const char* uri = m_view ? webkit_web_view_get_uri(m_view) : nullptr;
    CallOrigin o;
    o.url = uri ? uri : "";
    o.local = is_app_url(o.url);
    o.window = "main";
    o.webview = "main";
    return o;
}

gboolean GtkShell::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer p) {
    auto* self = static_cast<GtkShell*>(p);
    uint64_t id = self->m_next_reply++;
    self->m_replies[id] =
        PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
    if (!jsc_value_is_string(value)) {
        self->m_app->outbound().post(
            Outbound{Outbound::Kind::Reply, id, reply_envelope(fail("invalid invoke message: expected JSON text"))});
        return TRUE;
    }
    gchar* text = jsc_value_to_string(value);
    self->m_app->handle_page_message(self->origin(), text, id);
    g_free(text);
    return TRUE;
}

void GtkShell::wake() {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, on_flush, this, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

gboolean GtkShell::on_flush(gpointer p) {
    static_cast<GtkShell*>(p)->flush();
    return G_SOURCE_REMOVE;
}

void GtkShell::flush() {
    bool large = false;
    for (auto& item : m_app->outbound().take()) {
        large = large || item.text.size() >= kLargeText;
        if (item.kind == Outbound::Kind::Reply) {
            auto it = m_replies.find(item.reply_id);
            if (it == m_replies.end()) continue;  // its page is gone
            if (item.fetched) {
                AnswerStore& answers = m_app->answers();
                size_t kept = answers.count();
                auto now = AnswerStore::Clock::now();
                item.text = item.given ? given_reply(answers, std::move(item.text), now)
                                       : fetched_reply(answers, std::move(item.text), now, item.head);
                // An answer nobody fetches is dropped soon after its lifetime, not at the next one.
                if (answers.count() > kept) {
                    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(answers.lifetime()).count();
                    g_timeout_add(static_cast<guint>(ms) + 100, on_answers_expired, this);
                }
            }
            // The reply is copied into a string of a script context on its way to the page. The
            // message's context collects its garbage only as it makes more, so a large reply
            // would be held for a long while: it is made in a context of its own instead, which
            // goes with all it holds once the reply is sent.
            bool own_context = item.text.size() >= kLargeText;
            JSCContext* context = own_context ? jsc_context_new() : it->second.context;
            JSCValue* v = reply_string(context, item.text);
            webkit_script_message_reply_return_value(it->second.reply, v);
            g_object_unref(v);
            if (own_context) g_object_unref(context);
            if (m_report_first_answer) {
                m_report_first_answer = false;
                std::fprintf(stderr, "[startup] first command answered\n");
                std::fflush(stderr);
            }
            webkit_script_message_reply_unref(it->second.reply);
            g_object_unref(it->second.context);
            m_replies.erase(it);
        } else if (m_view) {
            webkit_web_view_evaluate_javascript(m_view, item.text.c_str(), static_cast<gssize>(item.text.size()),
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    }
    if (large) release_freed_memory_soon();
}

gboolean GtkShell::on_answers_expired(gpointer p) {
    static_cast<GtkShell*>(p)->m_app->answers().drop_expired(AnswerStore::Clock::now());
    return G_SOURCE_REMOVE;
}

void GtkShell::drop_pending_replies() {
    for (auto& [id, pending] : m_replies) {
        webkit_script_message_reply_unref(pending.reply);
        g_object_unref(pending.context);
    }
    m_replies.clear();
}

void GtkShell::show_main_window() { g_main_context_invoke(nullptr, on_present, this); }

gboolean GtkShell::on_present(gpointer p) {
    auto* self = static_cast<GtkShell*>(p);
    if (!self->m_window) return G_SOURCE_REMOVE;
    GtkWindow* window = GTK_WINDOW(self->m_window);
    gtk_widget_show(self->m_window);
    gtk_window_deiconify(window);
    guint32 time = GDK_CURRENT_TIME;
    GdkWindow* gdk_window = gtk_widget_get_window(self->m_window);
    // On Wayland only a token from the desktop lets a program take the focus; the portal
    // sends one with a hotkey press. Without it the desktop may just mark the window.
    GdkDisplay* display = gtk_widget_get_display(self->m_window);
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
        std::string token = take_hotkey_activation_token();
        if (!token.empty()) gdk_wayland_display_set_startup_notification_id(display, token.c_str());
    }
    // A window raised from a global hotkey has no event time of its own; the X server's time
    // keeps the window manager's focus-stealing prevention from ignoring the request.
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) time = gdk_x11_get_server_time(gdk_window);
    gtk_window_present_with_time(window, time);
    return G_SOURCE_REMOVE;
}

void GtkShell::before_exit() {
    // Let the web view end its document (unload handlers, pending storage writes) before the
    // process goes.
    if (m_view) webkit_web_view_try_close(m_view);
    auto until = g_get_monotonic_time() + 300 * 1000;
    while (g_get_monotonic_time() < until && g_main_context_iteration(nullptr, FALSE)) {}
}

Status GtkShell::open_url(const std::string& url) {
    if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr))
        return fail("failed to open url " + url + ": not a valid address");
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string text = "failed to open url " + url + ": " + (error ? error->message : "unknown error");
        g_clear_error(&error);
        return fail(text);
    }
    return Status();
}

// The window's close button asks the page first, so that its unload handlers (the open note's
// last save) run; the web view's "close" signal then ends the window. A page that does not
// answer, or a second press of the button, closes the window anyway.
gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer p) {
    auto* self = static_cast<GtkShell*>(p);
    if (!self->m_view) return FALSE;
    if (self->m_close_timeout) {
        on_close(self->m_view, self);
        return TRUE;
    }
    self->m_close_timeout = g_timeout_add(kCloseGraceMs, on_close_overdue, self);
    webkit_web_view_try_close(self->m_view);
    return TRUE;
}

// A logout, a shutdown or Ctrl+C in a terminal ends the program the way the close button does:
// the page saves the open note in its unload handlers within the same grace period. GLib turns
// the signal into a main-loop callback, so nothing here runs inside a signal handler. A second
// signal closes at once, like a second press of the button.
gboolean GtkShell::on_end_signal(gpointer p) {
    auto* self = static_cast<GtkShell*>(p);
    if (self->m_window) {
        on_delete(self->m_window, nullptr, self);
    } else {
        gtk_main_quit();
    }
    return G_SOURCE_CONTINUE;
}

gboolean GtkShell::on_close_overdue(gpointer p) {
    auto* self = static_cast<GtkShell*>(p);
    self->m_close_timeout = 0;
    std::fprintf(stderr, "[window] the page did not finish closing; closing the window\n");
    on_close(self->m_view, self);
    return G_SOURCE_REMOVE;
}

void GtkShell::on_close(WebKitWebView*, gpointer p) {
    auto* self = static_cast<GtkShell*>(p);
    if (self->m_close_timeout) {
        g_source_remove(self->m_close_timeout);
        self->m_close_timeout = 0;
    }
    if (self->m_window) {
        GtkWidget* window = self->m_window;
        self->m_window = nullptr;
        self->m_view = nullptr;
        gtk_widget_destroy(window);
    }
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer p) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<GtkShell*>(p);
    // A new document: the old one's callbacks and promises are gone with it.
    self->m_app->page_reset();
    self->drop_pending_replies();
}

void GtkShell::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                           : "was ended";
    std::fprintf(stderr, "[window] the page's web process %s; loading the page again\n", why);
    webkit_web_view_reload(view);
}

}  // namespace

Status GtkWindowSystem::run(AppBuilder builder, AppContext context) {
    std::vector<std::string> args = process_args();
    if (args.empty()) args.emplace_back("quillary");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    char** argvp = argv.data();
    g_set_prgname("quillary");
    if (!gtk_init_check(&argc, &argvp)) {
        const char* display = g_getenv("DISPLAY");
        const char* wayland = g_getenv("WAYLAND_DISPLAY");
        if (wayland && *wayland) return fail(std::string("cannot open the display ") + wayland);
        return fail(std::string("cannot open the display") +
                    (display ? std::string(" ") + display : std::string(" (DISPLAY is not set)")));
    }

    // The hotkeys go through the desktop's portal where the window is a Wayland one.
    if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) note_wayland_display();

    // Without the flag, no automation session can take the window.
    auto* shell = new GtkShell(std::move(context), has_process_flag("--automation"));
    TRY_STATUS(shell->build(std::move(builder)));
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(signal_number, GtkShell::on_end_signal, shell);
    g_idle_add_full(
        G_PRIORITY_HIGH,
        +[](gpointer p) -> gboolean {
            static_cast<GtkShell*>(p)->create_main_window();
            return G_SOURCE_REMOVE;
        },
        shell, nullptr);
    gtk_main();
    return Status();
}

}  // namespace quillary
