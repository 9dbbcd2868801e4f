#include "shell/dispatcher.h"

#include <cstdio>
#include <exception>
#include <map>
#include <memory>

#include "framework/task_pool.h"
#include "shell/command_tables.h"

namespace quillary {
namespace {

struct Table {
    std::vector<Command> commands;
    std::map<std::string, size_t, std::less<>> by_name;
};

const Table& table() {
    static const Table t = [] {
        Table out;
        for (auto* list : {shell_commands, notebook_commands, capture_commands, service_commands, demo_commands}) {
            for (auto& c : list()) out.commands.push_back(std::move(c));
        }
        for (size_t i = 0; i < out.commands.size(); ++i) {
            auto [it, inserted] = out.by_name.emplace(std::string(out.commands[i].name), i);
            if (!inserted) {
                std::fprintf(stderr, "command %s is listed twice\n", it->first.c_str());
                std::abort();
            }
        }
        return out;
    }();
    return t;
}

Result<Json> run_body(const Command& command, const Json& args, Caller& caller) {
    try {
        Args reader(command.name, args);
        Result<Json> result = command.body(reader, caller);
        if (result.ok() && command.answer) return in_record_order(*result, *command.answer);
        return result;
    } catch (const std::exception& e) {
        return fail(std::string("internal error in ") + std::string(command.name) + ": " + e.what());
    } catch (...) {
        return fail(std::string("internal error in ") + std::string(command.name));
    }
}

}  // namespace

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::span<const Command> command_table() { return table().commands; }

const Command* find_command(std::string_view name) {
    const auto& t = table();
    auto it = t.by_name.find(name);
    return it == t.by_name.end() ? nullptr : &t.commands[it->second];
}

bool invoke_handler(CommandRequest request) {
    const Command* command = find_command(request.name);
    if (!command) return false;
    if (command->mode == Mode::Sync) {
        auto result = run_body(*command, request.args, request.caller);
        request.respond(std::move(result));
        return true;
    }
    auto shared = std::make_shared<CommandRequest>(std::move(request));
    spawn_task([command, shared] {
        auto result = run_body(*command, shared->args, shared->caller);
        shared->respond(std::move(result));
    });
    return true;
}

}  // namespace quillary
