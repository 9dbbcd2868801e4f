/*
 * Turns script messages from the page into stderr lines: log_policy_reports connects on_report and
 * registers the handler, and on_report drops a message unless the view is at an app address and
 * the value is a string.
 */
#include "framework/gtk/gtk_policy_reports.h"

#include <cstdio>
#include <string>

#include "framework/app_origin.h"
#include "framework/page_scripts.h"

namespace quillary {
namespace {

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    // The data is the address of the caller's pointer, read anew for each report, so the view may
    // be created after registration and a null one is skipped.
    WebKitWebView* view = *static_cast<WebKitWebView* const*>(data);
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!uri || !is_app_url(uri) || !jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    std::fprintf(stderr, "%s\n", policy_violation_line(text).c_str());
    g_free(text);
}

}  // namespace

void log_policy_reports(WebKitUserContentManager* content, WebKitWebView* const* view) {
    std::string signal = std::string("script-message-received::") + kPolicyReportHandlerName;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_report), const_cast<WebKitWebView**>(view));
    webkit_user_content_manager_register_script_message_handler_in_world(content, kPolicyReportHandlerName,
                                                                         kBridgeWorldName);
}

}  // namespace quillary
