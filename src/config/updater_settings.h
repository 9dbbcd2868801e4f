#pragma once
// The updater's settings: where the release manifest is fetched and the key that update
// packages are verified against.

#include "core/json.h"

namespace quillary {

extern const char* const kUpdateEndpoint;
extern const char* const kUpdatePublicKey;

// An object with exactly the members "endpoints" (array of https URLs) and "pubkey" (the
// Base64 text of a minisign public-key file).
Json updater_plugin_settings();

}  // namespace quillary
