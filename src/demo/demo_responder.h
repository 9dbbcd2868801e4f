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

// Answers one call by path and body exactly as api_call would, after the path's pause. The
// pause runs on the demo timer, so the calling thread only waits; call it from a task, never
// from the main thread.
Result<Json> demo_respond(std::string_view path, const Json& body);

// The same answer without blocking the caller: `done` runs on a task of the shared pool once
// the pause is over (or at once, on the calling thread, for a path without a pause).
void demo_respond_async(std::string path, Json body, std::function<void(Result<Json>)> done);

// The pause before a path's answer in milliseconds; 0 for none.
unsigned demo_pause_ms(std::string_view path);

}  // namespace quillary
