#pragma once
// The front end and the icon as the build compiled them into the program. Defined by the code
// that tools/embed_assets.cpp generates (the quillary_assets library), which the app and the
// tests of the table link.

#include "config/app_context.h"

namespace quillary {

const EmbeddedResources& embedded_resources();

// Which folder the table was made from, relative to the source tree ("web/dist", or the
// placeholder page when the web project was not built).
const char* embedded_assets_source();

}  // namespace quillary
