#include "config/updater_settings.h"

namespace quillary {

// The release channel's manifest, and the public half of the key pair the releases are signed
// with (Base64 of the minisign public-key file; the secret half is never part of the program).
const char* const kUpdateEndpoint = "https://downloads.quillary.lumenfold.com/downloads/latest.json";
const char* const kUpdatePublicKey = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgM0E2ODkxQzE5NjIxMDEyQgpSV1FyQ"
                                     "VNHV3daRm9PcG5XZERJRS9KSUFKQWJScGxqUWhiVm5KN0w2a2pCNjNMWVo0TTl6YXRsZAo=";

Json updater_plugin_settings() {
    return Json{{"endpoints", Json::array({kUpdateEndpoint})}, {"pubkey", kUpdatePublicKey}};
}

}  // namespace quillary
