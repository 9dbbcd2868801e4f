#pragma once
// The local stand-in for the maker's service while the demo flag is set: every authenticated
// call of api_call is answered here from the built-in sample data and the demo CRM file.

#include <functional>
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
// pause runs on the demo timer, so the calling thread only waits and no pool worker sleeps;
// call it from a task, never from the main thread.
Result<Json> demo_respond(std::string_view path, const Json& body);

// The same answer without blocking the caller: `done` runs on a task of the shared pool once
// the pause is over, or at once on the calling thread for a path without a pause.
void demo_respond_async(std::string path, Json body, std::function<void(Result<Json>)> done);

// The pause before a path's answer in milliseconds; 0 for none.
unsigned demo_pause_ms(std::string_view path);

}  // namespace quillary
