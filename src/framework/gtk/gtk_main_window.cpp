/*
 * Builds the program's window in steps: the default icon, the web view with its settings, the
 * window around that view, and finally its showing. WindowConfig drives the last two steps, while
 * the view's settings come from the environment and from the choice made by choose_page_painting,
 * which must therefore have run before make_page_view.
 */
#include "framework/gtk/gtk_main_window.h"

#include "framework/gtk/gtk_desktop.h"

namespace quillary {

void set_default_window_icon(const IconImage& icon) {
    if (icon.rgba.empty()) return;
    // The pixbuf borrows the pixels and has no free function, so the icon's data must stay in
    // place while GTK uses it. Rows are packed at four bytes a pixel: a width of 32 gives a stride
    // of 128.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                 static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
}

WebKitWebView* make_page_view(WebKitWebContext* context, WebKitUserContentManager* content, bool automation) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Diagnostics for whoever works on the page: the inspector, and the console on stdout.
    webkit_settings_set_enable_developer_extras(settings, g_getenv("QUILLARY_DEVTOOLS") != nullptr);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("QUILLARY_WEB_CONSOLE") != nullptr);
    if (page_drawn_without_compositing())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The context, the content manager and the automation flag can only be set at construction, so
    // they are all passed here. A session can only be given a view made with the flag on.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "settings", settings, "is-controlled-by-automation",
                                              automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    return view;
}

GtkWindow* make_main_window(const WindowConfig& wc, GtkWidget* view) {
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, wc.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(wc.width), static_cast<int>(wc.height));
    GdkGeometry hints{};
    int hint_mask = 0;
    if (wc.min_width || wc.min_height) {
        // When only one minimum is configured, the other becomes 0, which asks for nothing.
        hints.min_width = static_cast<int>(wc.min_width.value_or(0));
        hints.min_height = static_cast<int>(wc.min_height.value_or(0));
        hint_mask |= GDK_HINT_MIN_SIZE;
    }
    if (wc.max_width || wc.max_height) {
        // A maximum left out must be a large number, since 0 would be taken as a real limit.
        hints.max_width = static_cast<int>(wc.max_width.value_or(G_MAXSHORT));
        hints.max_height = static_cast<int>(wc.max_height.value_or(G_MAXSHORT));
        hint_mask |= GDK_HINT_MAX_SIZE;
    }
    if (hint_mask) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(hint_mask));
    gtk_window_set_resizable(window, wc.resizable);
    gtk_window_set_decorated(window, wc.decorations);
    gtk_window_set_deletable(window, wc.closable);
    gtk_window_set_keep_above(window, wc.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, wc.skip_taskbar);
    gtk_window_set_position(window, wc.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    // A lone x or y is ignored; a position needs both.
    if (wc.x && wc.y) gtk_window_move(window, static_cast<int>(*wc.x), static_cast<int>(*wc.y));
    gtk_container_add(GTK_CONTAINER(window), view);
    return window;
}

void show_main_window_as_configured(GtkWindow* window, GtkWidget* view, const WindowConfig& wc) {
    // Asked for before showing, so the window first appears in that state. A window configured as
    // hidden keeps the request for when it is shown.
    if (wc.maximized) gtk_window_maximize(window);
    if (wc.fullscreen) gtk_window_fullscreen(window);
    if (!wc.visible) return;
    gtk_widget_show_all(GTK_WIDGET(window));
    if (wc.focus) {
        gtk_window_present(window);
        // Puts the keyboard focus in the page itself, not just on its window.
        gtk_widget_grab_focus(view);
    }
}

}  // namespace quillary
