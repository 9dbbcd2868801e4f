#pragma once
// The command kit: the request every call of the program's own commands travels in, the
// argument readers, the table entry and the table that answers requests. Each subsystem lists
// its commands in a table of its own (e.g. notebook_commands()); the shell joins them into the
// one table the window and the headless host both answer from.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace quillary {

class AppHandle;

// Answers a call exactly once, from any thread: a JSON value or an error text.
using Responder = std::function<void(Result<Json>)>;

// One call of one of the program's own commands (a name without the "plugin:" prefix), after
// the access decision let it through.
struct CommandRequest {
    std::string name;
    Json args;
    AppHandle& app;
    Responder respond;
};

// Takes arguments out of a call's argument object by key. Every failure is the dispatcher's
// invalid-argument text: "invalid args `key` for command `name`: detail".
class Args {
public:
    Args(std::string_view command, const Json& args) : m_command(command), m_args(args) {}

    Result<std::string> text(std::string_view key) const;
    // A JSON string or null; a missing key reads as null.
    Result<std::optional<std::string>> opt_text(std::string_view key) const;
    // true, false or null; a missing key reads as null.
    Result<std::optional<bool>> opt_bool(std::string_view key) const;
    // A JSON integer in the signed 64-bit range; 30.0 and 1e2 are refused.
    Result<int64_t> integer(std::string_view key) const;
    // A JSON integer in the unsigned 64-bit range.
    Result<uint64_t> unsigned_integer(std::string_view key) const;
    Result<std::vector<std::string>> texts(std::string_view key) const;
    // Any JSON value, null included; the key must be present.
    Result<Json> any(std::string_view key) const;
    // A record read by the record kit from the value (no position in its texts).
    Result<Json> record(std::string_view key, const RecordSpec& spec) const;

    // The invalid-argument text for `key` with the reader's own message.
    std::string invalid(std::string_view key, std::string_view detail) const;
    std::string_view command() const { return m_command; }

private:
    const Json* find(std::string_view key) const;
    std::string missing(std::string_view key) const;

    std::string_view m_command;
    const Json& m_args;
};

// A command that reads its arguments from a table row names each key and how it is read, and
// gets them back as one JSON object keyed as the call had them.
enum class ArgKind {
    Text,     // a JSON string
    OptText,  // a JSON string; missing or null reads as null
    OptBool,  // true or false; missing or null reads as null
    Integer,  // a JSON integer in the signed 64-bit range
    Any,      // any JSON value, null included; the key must be present
    Record,   // a record read by the record kit (ArgReader::record), then ArgReader::then
};

struct ArgReader {
    std::string_view key;
    ArgKind kind;
    const RecordSpec* record = nullptr;
    // For a Record: what becomes of the record read (e.g. written whole, so that only known
    // members travel on); its failure is the command's answer as it is. None keeps the record.
    Result<Json> (*then)(Json read) = nullptr;
};

Result<Json> read_argument(const Args& args, const ArgReader& reader);
// Reads every argument in the order given; the first one that cannot be read ends the reading
// with its failure, and later ones are not looked at.
Result<Json> read_arguments(const Args& args, std::span<const ArgReader> readers);

enum class Mode { Sync, Async };

// A body gets the application handle with its arguments; state of its own (the capture) is
// what the body closes over.
using CommandBody = std::function<Result<Json>(const Args& args, AppHandle& app)>;

struct Command {
    std::string_view name;
    Mode mode;
    CommandBody body;
    // A command that answers records (or a list of them) names their record here, so that the
    // page receives every record's keys in declared order, as the stored files have them.
    const RecordSpec* answer = nullptr;
};

// The answer to a name that is neither a command nor a plugin command: "Command <name> not found".
std::string command_not_found_text(std::string_view name);

// Runs `work` and answers what it answers; an exception that escapes it becomes the error
// "internal error in <name>: <what>". The one place where that happens, for commands and plugin
// commands alike.
Result<Json> run_guarded(std::string_view name, const std::function<Result<Json>()>& work);

// The program's commands by name. Names are unique: a table listing one twice is a programming
// error and ends the process at once.
class CommandTable {
public:
    CommandTable() = default;
    explicit CommandTable(std::vector<Command> commands);

    std::span<const Command> commands() const { return m_commands; }
    const Command* find(std::string_view name) const;

    // Answers the request exactly once: a synchronous body on this thread, an asynchronous one
    // on the shared task pool, an unknown name with command_not_found_text.
    void invoke(CommandRequest request) const;

private:
    std::vector<Command> m_commands;
};

}  // namespace quillary
