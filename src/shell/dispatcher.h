#pragma once
// The single command handler: routes the page's named commands to their bodies.

#include <functional>
#include <span>
#include <string>

#include "core/json.h"
#include "framework/command.h"

namespace quillary {

// Answers a call exactly once, from any thread: a JSON value or an error text.
using Responder = std::function<void(Result<Json>)>;

struct CommandRequest {
    std::string name;
    Json args;
    Caller caller;
    Responder respond;
};

// The framework's text for a name that is not in the table.
std::string command_not_found_text(std::string_view name);

// True when the name is a command: the request has been answered, or its task will answer it.
// False when it is not: the request is dropped unanswered, and the caller answers
// command_not_found_text(name).
bool invoke_handler(CommandRequest request);

// The whole table, every subsystem's commands joined; names are unique.
std::span<const Command> command_table();
const Command* find_command(std::string_view name);

}  // namespace quillary
