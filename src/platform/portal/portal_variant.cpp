/*
 * Wraps GLib's variants and errors so that their release is tied to C++ ownership.
 */
#include "platform/portal/portal_variant.h"

#include "platform/glib_late.h"

namespace quillary {

Variant own(GVariant* v) {
    return Variant(v, [](GVariant* p) {
        if (p) g_variant_unref(p);
    });
}

std::string take_error(GError*& error) {
    if (!error) return "unknown error";
    // This edits the message in place, so it precedes the copy.
    g_dbus_error_strip_remote_error(error);
    std::string text = error->message;
    g_clear_error(&error);
    return text;
}

}  // namespace quillary
