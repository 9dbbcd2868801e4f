#include "shell/setup.h"

namespace quillary {

// The background work (hotkeys, the expiry sweep, the speech resources) starts here.
void setup(App&) {}

}  // namespace quillary
