/*
 * Connects WebKit's automation signals to the existing window. When a session starts, it receives
 * the application's name and version, and its later request for a web view is answered with the
 * one already there.
 */
#include "framework/gtk/gtk_automation.h"

namespace quillary {
namespace {

struct Automation {
    const AppContext* app;
    // Points at the caller's variable, not at the view, so the view may be made after
    // allow_automation; the variable must be filled before a session asks for it.
    WebKitWebView* const* view;
};

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    // The one window is the session's browsing context.
    return *static_cast<Automation*>(data)->view;
}

void on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* automation = static_cast<Automation*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, automation->app->config.display_name.c_str());
    const SemVer& v = automation->app->package.version;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The session only borrows this data; the context's signal connection owns and deletes it.
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), automation);
}

}  // namespace

void allow_automation(WebKitWebContext* context, const AppContext& app, WebKitWebView* const* view) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    // Lives as long as the context, which lives until the process ends.
    g_signal_connect_data(
        context, "automation-started", G_CALLBACK(on_started), new Automation{&app, view},
        [](gpointer data, GClosure*) { delete static_cast<Automation*>(data); }, GConnectFlags(0));
}

}  // namespace quillary
