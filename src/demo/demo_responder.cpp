#include "demo/demo_responder.h"

namespace quillary {

// First cut so that api_call's demo branch links; the sample answers follow.
Result<Json> demo_respond(std::string_view, const Json&) { return fail(std::string(kDemoNeedsAccount)); }

void demo_respond_async(std::string path, Json body, std::function<void(Result<Json>)> done) {
    done(demo_respond(path, body));
}

unsigned demo_pause_ms(std::string_view) { return 0; }

}  // namespace quillary
