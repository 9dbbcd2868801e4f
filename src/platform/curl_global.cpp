/*
 * Holds the process's single libcurl handle and runs the library's global set-up at most once,
 * whichever threads ask first.
 */
#include "platform/curl_global.h"

#include <curl/curl.h>

#include <mutex>

namespace quillary {

const LateLibrary& curl_library() {
    static const LateLibrary library("libcurl.so.4");
    return library;
}

namespace {

QUILLARY_LATE_FUNCTION(curl_library, curl_global_init);

}  // namespace

bool init_curl_once() {
    // Tested ahead of the once flag, because the set-up call needs the loaded library.
    if (!curl_library().available()) return false;
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return true;
}

}  // namespace quillary
