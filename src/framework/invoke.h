#pragma once
// The framework's view of one command call from the page.

#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace quillary {

class AppHandle;
class ManagedState;

// Answers a call exactly once, from any thread: a JSON value or an error text.
using Responder = std::function<void(Result<Json>)>;

// A call of one of the program's own commands (a name without the "plugin:" prefix), after the
// access decision let it through.
struct InvokeRequest {
    std::string name;
    Json args;
    AppHandle& app;
    ManagedState& state;
    Responder respond;
};

// The program's single command handler: true when it took the name (and will answer), false
// when it does not know it (the framework then answers "Command <name> not found").
using InvokeHandler = std::function<bool(InvokeRequest)>;

}  // namespace quillary

namespace quillary {

// The text for a name that no handler takes.
std::string unknown_command_text(std::string_view name);

}  // namespace quillary
