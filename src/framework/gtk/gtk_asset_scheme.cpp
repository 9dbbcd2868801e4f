#include "framework/gtk/gtk_asset_scheme.h"

#include <libsoup/soup.h>

#include "config/asset_serving.h"
#include "framework/app_origin.h"
#include "framework/gtk/gtk_memory.h"

namespace quillary {
namespace {

enum class Packing { AsIs, Gzip };

void finish(WebKitURISchemeRequest* request, ServedAsset served, Packing packing = Packing::AsIs) {
    auto* body = new std::string(std::move(served.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer p) {
            auto* text = static_cast<std::string*>(p);
            if (text->size() >= kLargeText) release_freed_memory_soon();
            delete text;
        },
        body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
    if (packing == Packing::Gzip) {
        // The web view reads a response in pieces of 8 KiB, each a turn of this loop and a message
        // to the page's process: a large answer goes faster packed (a third of the pieces or
        // less). It is packed as it is read, a piece at a time, so no turn waits for all of it.
        GZlibCompressor* gzip = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 1);
        GInputStream* packed = g_converter_input_stream_new(stream, G_CONVERTER(gzip));
        g_object_unref(gzip);
        g_object_unref(stream);
        stream = packed;
        length = -1;
        served.content_type = "application/gzip";
    }
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(served.status),
                                          served.status == 200 ? "OK" : "Not Found");
    // Served from memory: the text is handed over, not copied.
    webkit_uri_scheme_response_set_content_type(response, served.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The response's own type does not reach the page's fetch(); the header does.
    soup_message_headers_append(headers, "Content-Type", served.content_type.c_str());
    for (const auto& [name, value] : served.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* scheme = static_cast<AssetScheme*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri || !is_app_url(uri)) {
        // Another host on the program's scheme is no page of the program's.
        ServedAsset refused;
        refused.status = 404;
        refused.content_type = "text/plain";
        refused.body = "Not found";
        finish(request, std::move(refused));
        return;
    }
    std::string path = app_url_path(uri);
    if (scheme->answers && path.compare(0, kAnswerPath.size(), kAnswerPath) == 0) {
        // The page asks for the packed form when it can unpack it ("?gzip").
        std::string_view address = uri;
        bool packed = address.size() > 5 && address.substr(address.size() - 5) == "?gzip";
        ServedAsset served = serve_answer(*scheme->answers, path, AnswerStore::Clock::now());
        // An answer the page no longer wants is let go at once rather than at its expiry.
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        if (method && std::string_view(method) == "DELETE") served.body.clear();
        Packing packing = served.status == 200 && packed ? Packing::Gzip : Packing::AsIs;
        finish(request, std::move(served), packing);
        return;
    }
    finish(request, serve_app_path(*scheme->assets, path, scheme->content_policy));
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, AssetScheme* scheme) {
    webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), on_request, scheme, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Module scripts with "crossorigin" load through CORS; the page's own origin must take part.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
}

}  // namespace quillary
