#pragma once
// libcurl, loaded on the first transfer (platform/late_library.h) rather than at every start,
// and its process-wide set-up, done once before the first transfer. curl_global_init is not
// thread-safe, and transfers start on pool workers.

#include "platform/late_library.h"

namespace quillary {

const LateLibrary& curl_library();

// Loads libcurl and sets it up, once; false when it cannot be loaded (curl_library().failure()
// says why).
bool init_curl_once();

}  // namespace quillary
