#pragma once
// libcurl's process-wide set-up, done once before the first transfer. curl_global_init is not
// thread-safe, and transfers start on pool workers.

namespace quillary {

void init_curl_once();

}  // namespace quillary
