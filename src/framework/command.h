#pragma once
// The pieces every command is made of: the caller, the argument readers and the table entry.
// Each subsystem lists its commands in one table of its own (e.g. notebook_commands()); the
// dispatcher joins them.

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
struct CaptureState;

// What the framework supplies with every call and the page never sends.
struct Caller {
    AppHandle& app;
    CaptureState& state;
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

enum class Mode { Sync, Async };

using CommandBody = std::function<Result<Json>(const Args& args, Caller& caller)>;

struct Command {
    std::string_view name;
    Mode mode;
    std::vector<std::string_view> keys;  // the argument keys, in reading order
    CommandBody body;
    // A command that answers records (or a list of them) names their record here, so that the
    // page receives every record's keys in declared order, as the stored files have them.
    const RecordSpec* answer = nullptr;
};

}  // namespace quillary
