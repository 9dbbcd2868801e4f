#pragma once
// Program start: assembles the application (managed state, plugins, set-up hook, command
// handler), builds the compiled-in context on its own thread, and hands both to the window
// system, which runs the event loop until the application ends.

#include <functional>

#include "config/app_context.h"
#include "framework/app.h"

namespace quillary {

// Returns only when the event loop has ended; every start-up failure ends the process with
// status 101 and a message on stderr.
void run(WindowSystem& window_system, EmbeddedResources resources);

// The same with another context builder (the tests make it fail).
using ContextBuilder = std::function<AppContext(EmbeddedResources)>;
void run_with(WindowSystem& window_system, EmbeddedResources resources, const ContextBuilder& build);

// Builds the context on a thread with an 8 MiB stack and waits for it; ends the process with
// status 101 when the thread cannot be started or the build fails.
AppContext build_context_on_thread(EmbeddedResources resources, const ContextBuilder& build);

// The fixed texts of the fatal start-up paths.
extern const char* const kContextThreadFailedText;
extern const char* const kContextBuildFailedText;
extern const char* const kRunFailedText;

}  // namespace quillary
