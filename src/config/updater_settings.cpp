#include "config/updater_settings.h"

namespace quillary {

Json updater_plugin_settings() {
    // No release channel is configured yet: with no endpoint an update check finds nothing.
    return Json{{"endpoints", Json::array()}, {"pubkey", ""}};
}

}  // namespace quillary
