/*
 * Judges what the web view loads at two points: a navigation by its address before it is
 * requested, and the answering document by address and frame before it is shown.
 * keep_page_in_bounds connects the handlers, on_decide_policy puts the address to the rules of
 * app_origin.h, and refuse logs and ends what they deny. No state is kept between calls.
 */
#include "framework/gtk/gtk_page_boundary.h"

#include <cstdio>

#include "core/log_text.h"
#include "framework/app_origin.h"

namespace quillary {
namespace {

void refuse(WebKitPolicyDecision* decision, const char* what, const char* uri, const char* where) {
    std::fprintf(stderr, "[window] refused to %s %s%s\n", what, uri ? log_escaped(uri).c_str() : "(no address)", where);
    webkit_policy_decision_ignore(decision);
}

// FALSE leaves the decision to WebKit's default handling; TRUE claims it, so refuse has to settle
// it first. A null address is refused in both branches without asking the rules.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // The one point where WebKitGTK tells a frame's document from the top level's.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        DocumentFrame frame = webkit_response_policy_decision_is_main_frame_main_resource(response)
                                  ? DocumentFrame::Top
                                  : DocumentFrame::Sub;
        if (uri && document_allowed(uri, frame)) return FALSE;
        refuse(decision, "show", uri, frame == DocumentFrame::Sub ? " in a frame" : "");
        return TRUE;
    }
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A link with target "_blank" arrives here as NewWindow; an ordinary link or a redirect is a
    // Navigation.
    NavigationKind kind =
        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::NewWindow : NavigationKind::Navigation;
    if (uri && navigation_allowed(uri, kind)) return FALSE;
    refuse(decision, "open", uri, "");
    return TRUE;
}

// With no view returned, WebKit opens nothing for a script's window.open.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

void keep_page_in_bounds(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace quillary
