#pragma once
// The local stand-in for the maker's service while the demo flag is set: every authenticated
// call of api_call is answered here from the built-in sample data and the demo CRM file.

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace quillary {

inline constexpr std::string_view kDemoNeedsAccount = "That needs a Lumenfold account — sign in to use it.";
inline constexpr std::string_view kDemoAskAnswer =
    "Ask reads across all your notes with Lumenfold's AI, so it isn't part of the demo. Search (just "
    "type) works here — sign in to ask questions of your own notes.";
inline constexpr std::string_view kDemoAssistantReply =
    "The assistant runs on Lumenfold's AI, so it isn't part of the demo. Sign in and it can prep you for "
    "a call or write up a note from your whole notebook.";
// Tidying, extraction and quotes of anything but the sample call.
inline constexpr std::string_view kDemoRefusal =
    "In the demo only the sample call with Kestrel Joinery is tidied up — sign in and the same is done "
    "for your own calls.";

// Answers one call by path and body exactly as api_call would, after the path's pause. The
// pause is timed by the demo timer, so any number of pauses overlap, but the calling thread (a
// worker of the shared pool, for a command) waits it out; call it from a task, never from the
// main thread.
Result<Json> demo_respond(std::string_view path, const Json& body);

// The pause before a path's answer in milliseconds; 0 for none.
unsigned demo_pause_ms(std::string_view path);

}  // namespace quillary
