#include "framework/updater_plugin.h"

namespace quillary {

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace quillary
