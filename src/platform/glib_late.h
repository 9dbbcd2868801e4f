#pragma once
// GLib and GIO, which only the desktop portal's hotkeys and the hand-over of hotkeys to the app's
// main loop call, loaded at their first use (platform/late_library.h) rather than by the dynamic
// loader at every start: they and the libraries they need in turn took a third of the loading of
// a bare start of the host. The window's program links GTK, so for it they are there already.
//
// Included by those backends alone. The functions are declared here, once for all of them, so
// that files built as one (a unity batch) share one declaration of each.

#include <gio/gio.h>

#include "platform/late_library.h"

namespace quillary {

// libgio, and through it the GLib and GObject libraries it needs.
const LateLibrary& gio_library();

QUILLARY_LATE_FUNCTION(gio_library, g_clear_error);
QUILLARY_LATE_FUNCTION(gio_library, g_dbus_address_get_for_bus_sync);
QUILLARY_LATE_FUNCTION(gio_library, g_dbus_connection_call);
QUILLARY_LATE_FUNCTION(gio_library, g_dbus_connection_call_sync);
QUILLARY_LATE_FUNCTION(gio_library, g_dbus_connection_flush_sync);
QUILLARY_LATE_FUNCTION(gio_library, g_dbus_connection_get_unique_name);
QUILLARY_LATE_FUNCTION(gio_library, g_dbus_connection_new_for_address_sync);
QUILLARY_LATE_FUNCTION(gio_library, g_dbus_connection_signal_subscribe);
QUILLARY_LATE_FUNCTION(gio_library, g_dbus_connection_signal_unsubscribe);
QUILLARY_LATE_FUNCTION(gio_library, g_dbus_error_strip_remote_error);
QUILLARY_LATE_FUNCTION(gio_library, g_free);
QUILLARY_LATE_FUNCTION(gio_library, g_main_context_acquire);
QUILLARY_LATE_FUNCTION(gio_library, g_main_context_default);
QUILLARY_LATE_FUNCTION(gio_library, g_main_context_invoke);
QUILLARY_LATE_FUNCTION(gio_library, g_main_context_invoke_full);
QUILLARY_LATE_FUNCTION(gio_library, g_main_context_iteration);
QUILLARY_LATE_FUNCTION(gio_library, g_main_context_new);
QUILLARY_LATE_FUNCTION(gio_library, g_main_context_pop_thread_default);
QUILLARY_LATE_FUNCTION(gio_library, g_main_context_push_thread_default);
QUILLARY_LATE_FUNCTION(gio_library, g_main_context_release);
QUILLARY_LATE_FUNCTION(gio_library, g_main_context_unref);
QUILLARY_LATE_FUNCTION(gio_library, g_main_context_wakeup);
QUILLARY_LATE_FUNCTION(gio_library, g_main_loop_new);
QUILLARY_LATE_FUNCTION(gio_library, g_main_loop_quit);
QUILLARY_LATE_FUNCTION(gio_library, g_main_loop_run);
QUILLARY_LATE_FUNCTION(gio_library, g_main_loop_unref);
QUILLARY_LATE_FUNCTION(gio_library, g_object_unref);
QUILLARY_LATE_FUNCTION(gio_library, g_source_attach);
QUILLARY_LATE_FUNCTION(gio_library, g_source_destroy);
QUILLARY_LATE_FUNCTION(gio_library, g_source_set_callback);
QUILLARY_LATE_FUNCTION(gio_library, g_source_unref);
QUILLARY_LATE_FUNCTION(gio_library, g_timeout_source_new);
QUILLARY_LATE_FUNCTION(gio_library, g_variant_builder_add);
QUILLARY_LATE_FUNCTION(gio_library, g_variant_builder_init);
QUILLARY_LATE_FUNCTION(gio_library, g_variant_get);
QUILLARY_LATE_FUNCTION(gio_library, g_variant_get_string);
QUILLARY_LATE_FUNCTION(gio_library, g_variant_is_object_path);
QUILLARY_LATE_FUNCTION(gio_library, g_variant_is_of_type);
QUILLARY_LATE_FUNCTION(gio_library, g_variant_iter_init);
QUILLARY_LATE_FUNCTION(gio_library, g_variant_iter_next);
QUILLARY_LATE_FUNCTION(gio_library, g_variant_lookup);
QUILLARY_LATE_FUNCTION(gio_library, g_variant_lookup_value);
QUILLARY_LATE_FUNCTION(gio_library, g_variant_new);
QUILLARY_LATE_FUNCTION(gio_library, g_variant_new_string);
QUILLARY_LATE_FUNCTION(gio_library, g_variant_ref_sink);
QUILLARY_LATE_FUNCTION(gio_library, g_variant_type_checked_);
QUILLARY_LATE_FUNCTION(gio_library, g_variant_unref);

}  // namespace quillary
