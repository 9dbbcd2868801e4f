// Secret Service backend on libsecret.
#include <libsecret/secret.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "platform/late_library.h"
#include "platform/secret_service.h"

namespace quillary {
namespace {

// Loaded at the first look-up (platform/late_library.h); without it there is no Secret
// Service to ask, as on a machine where none runs.
const LateLibrary& secret_library() {
    static const LateLibrary library("libsecret-1.so.0");
    return library;
}

// GLib's, found through libsecret, which needs it.
QUILLARY_LATE_FUNCTION(secret_library, g_error_free);
QUILLARY_LATE_FUNCTION(secret_library, secret_password_free);
QUILLARY_LATE_FUNCTION(secret_library, secret_password_lookup_sync);
QUILLARY_LATE_FUNCTION(secret_library, secret_password_store_sync);

const SecretSchema* schema() {
    static const SecretSchema s = {
        "org.quillary.TokenKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &s;
}

// Without a session bus, GLib would try to start one (and leave a daemon behind); a headless
// machine simply has no Secret Service.
bool session_bus_known() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st {};
    std::string socket = std::string(runtime) + "/bus";
    return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

SecretLookup secret_service_lookup(std::string_view purpose) {
    if (!session_bus_known() || !secret_library().available()) return {};
    GError* error = nullptr;
    std::string p(purpose);
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "purpose", p.c_str(), nullptr);
    if (error) {
        g_error_free(error);
        if (value) secret_password_free(value);
        return {};
    }
    if (!value) return {SecretAnswer::NotFound, {}};
    SecretLookup found{SecretAnswer::Found, value};
    secret_password_free(value);
    return found;
}

bool secret_service_store(std::string_view purpose, std::string_view label, std::string_view secret) {
    if (!session_bus_known() || !secret_library().available()) return false;
    GError* error = nullptr;
    std::string p(purpose), l(label), s(secret);
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, l.c_str(), s.c_str(), nullptr, &error,
                                             "purpose", p.c_str(), nullptr);
    if (error) {
        g_error_free(error);
        return false;
    }
    return ok;
}

}  // namespace quillary
