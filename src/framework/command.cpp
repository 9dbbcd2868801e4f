/*
 * Takes a call by name to its command's body and hands the outcome to the request's responder.
 * CommandTable::invoke looks the name up, then runs the body on the calling thread or in a pool
 * task; both ways pass through run_body, which wraps the arguments in Args and turns escaping
 * exceptions into failures. Bodies pull values out through Args, one key at a time or by a list of
 * ArgReader rows, and a failed read travels back as the command's error text. The table is sorted
 * once when built and only read afterwards.
 */
#include "framework/command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "framework/task_pool.h"

namespace quillary {

namespace {
std::string expected_error(const Json& v, std::string_view expected) {
    return "invalid type: " + json_unexpected(v) + ", expected " + std::string(expected);
}
}  // namespace

// The pointer leads into the caller's JSON and lasts no longer than it does. Arguments that are no
// object at all count as having no keys, so required readers fail as missing and optional ones
// read null.
const Json* Args::find(std::string_view key) const {
    if (!m_args.is_object()) return nullptr;
    auto it = m_args.find(std::string(key));
    return it == m_args.end() ? nullptr : &*it;
}

std::string Args::invalid(std::string_view key, std::string_view detail) const {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(m_command) +
           "`: " + std::string(detail);
}

std::string Args::missing(std::string_view key) const {
    return invalid(key, "command " + std::string(m_command) + " missing required key " + std::string(key));
}

Result<std::string> Args::text(std::string_view key) const {
    const Json* v = find(key);
    if (!v) return fail(missing(key));
    if (!v->is_string()) return fail(invalid(key, expected_error(*v, "a string")));
    return v->get<std::string>();
}

Result<std::optional<std::string>> Args::opt_text(std::string_view key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return fail(invalid(key, expected_error(*v, "a string")));
    return std::optional<std::string>{v->get<std::string>()};
}

Result<std::optional<bool>> Args::opt_bool(std::string_view key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<bool>{};
    if (!v->is_boolean()) return fail(invalid(key, expected_error(*v, "a boolean")));
    return std::optional<bool>{v->get<bool>()};
}

Result<int64_t> Args::integer(std::string_view key) const {
    const Json* v = find(key);
    if (!v) return fail(missing(key));
    // An unsigned value also counts as an integer, so it is kept out here and gets its range check
    // below.
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<int64_t>();
    if (v->is_number_unsigned()) {
        uint64_t u = v->get<uint64_t>();
        // 9223372036854775807 is the largest value let through; one more would turn negative in
        // the cast, so it is refused by its number.
        if (u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(u);
        return fail(invalid(key, "invalid value: integer `" + std::to_string(u) + "`, expected i64"));
    }
    return fail(invalid(key, expected_error(*v, "i64")));
}

Result<uint64_t> Args::unsigned_integer(std::string_view key) const {
    const Json* v = find(key);
    if (!v) return fail(missing(key));
    if (v->is_number_unsigned()) return v->get<uint64_t>();
    if (v->is_number_integer()) {
        int64_t i = v->get<int64_t>();
        // A number held as signed is still accepted when it is not negative. Without this test -1
        // would become 18446744073709551615.
        if (i >= 0) return static_cast<uint64_t>(i);
        return fail(invalid(key, "invalid value: integer `" + std::to_string(i) + "`, expected u64"));
    }
    return fail(invalid(key, expected_error(*v, "u64")));
}

Result<std::vector<std::string>> Args::texts(std::string_view key) const {
    const Json* v = find(key);
    if (!v) return fail(missing(key));
    if (!v->is_array()) return fail(invalid(key, expected_error(*v, "a sequence")));
    std::vector<std::string> out;
    out.reserve(v->size());
    for (const auto& e : *v) {
        // One wrong element refuses the whole list, and the strings gathered so far are dropped.
        // An empty list is accepted.
        if (!e.is_string()) return fail(invalid(key, expected_error(e, "a string")));
        out.push_back(e.get<std::string>());
    }
    return out;
}

Result<Json> Args::any(std::string_view key) const {
    const Json* v = find(key);
    if (!v) return fail(missing(key));
    return *v;
}

Result<Json> Args::record(std::string_view key, const RecordSpec& spec) const {
    const Json* v = find(key);
    if (!v) return fail(missing(key));
    auto r = read_record(*v, spec);
    if (!r.ok()) return fail(invalid(key, r.error()));
    return std::move(r).value();
}

Result<Json> read_argument(const Args& args, const ArgReader& reader) {
    switch (reader.kind) {
    case ArgKind::Text:
        return Json(TRY(args.text(reader.key)));
    case ArgKind::OptText: {
        std::optional<std::string> v = TRY(args.opt_text(reader.key));
        // An absent value is written as null instead of being left out, so the body finds every
        // listed key in the object it gets.
        return v ? Json(*v) : Json(nullptr);
    }
    case ArgKind::OptBool: {
        std::optional<bool> v = TRY(args.opt_bool(reader.key));
        return v ? Json(*v) : Json(nullptr);
    }
    case ArgKind::Integer:
        return Json(TRY(args.integer(reader.key)));
    case ArgKind::Any:
        return args.any(reader.key);
    case ArgKind::Record: {
        // The row's record pointer defaults to null, so a Record row that names none ends as a
        // failure before the dereference below.
        if (!reader.record) return fail("no record to read argument " + std::string(reader.key) + " as");
        Json read = TRY(args.record(reader.key, *reader.record));
        return reader.then ? reader.then(std::move(read)) : Result<Json>(std::move(read));
    }
    }
    // Every listed kind returns above; this answers a value outside the enum.
    return fail("unknown argument kind");
}

Result<Json> read_arguments(const Args& args, std::span<const ArgReader> readers) {
    Json read = Json::object();
    // The key in the result is the key in the call. Should two rows name the same key, the later
    // one's value replaces the earlier one's.
    for (const auto& reader : readers) read[std::string(reader.key)] = TRY(read_argument(args, reader));
    return read;
}

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Result<Json> run_guarded(std::string_view name, const std::function<Result<Json>()>& work) {
    try {
        // A failure that the work returns passes through as it is; only exceptions are reworded.
        return work();
    } catch (const std::exception& e) {
        return fail("internal error in " + std::string(name) + ": " + e.what());
    } catch (...) {
        return fail("internal error in " + std::string(name));
    }
}

// Entries hold their names as views, so the text behind them must outlive the table and also the
// entry copies that running tasks keep.
CommandTable::CommandTable(std::vector<Command> commands) : m_commands(std::move(commands)) {
    std::vector<std::string_view> names;
    for (const auto& c : m_commands) names.push_back(c.name);
    // Sorting puts equal names side by side, which is what lets adjacent_find see every duplicate.
    std::sort(names.begin(), names.end());
    if (auto twice = std::adjacent_find(names.begin(), names.end()); twice != names.end()) {
        std::fprintf(stderr, "command %.*s is listed twice\n", static_cast<int>(twice->size()), twice->data());
        std::abort();
    }
    std::sort(m_commands.begin(), m_commands.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
}

const Command* CommandTable::find(std::string_view name) const {
    // This finds the first name not less than the one asked for, which need not be equal: with "a"
    // and "c" in the table, "b" lands on "c". Hence the comparison below. The search relies on the
    // order the constructor set up.
    auto it = std::lower_bound(m_commands.begin(), m_commands.end(), name,
                               [](const Command& c, std::string_view n) { return c.name < n; });
    return it != m_commands.end() && it->name == name ? &*it : nullptr;
}

namespace {
Result<Json> run_body(const Command& command, const Json& args, AppHandle& app) {
    // Args keeps references to the name and the arguments, so both must stay alive until the body
    // returns; a body must not keep its Args for later.
    auto result = run_guarded(command.name, [&] { return command.body(Args(command.name, args), app); });
    // Only a successful answer is put in record order; an error text goes out untouched.
    if (result.ok() && command.answer) return in_record_order(*result, *command.answer);
    return result;
}
}  // namespace

void CommandTable::invoke(CommandRequest request) const {
    const Command* command = find(request.name);
    if (!command) {
        std::string text = command_not_found_text(request.name);
        request.respond(fail(std::move(text)));
        return;
    }
    if (command->mode == Mode::Sync) {
        auto result = run_body(*command, request.args, request.app);
        request.respond(std::move(result));
        return;
    }
    // The task keeps its own copy of the entry, so it never depends on the table's life.
    auto shared = std::make_shared<CommandRequest>(std::move(request));
    // Copying this closure copies a pointer, not the arguments, and the request lives until the
    // task is done with it. The application handle inside is still a reference, so it must outlive
    // every pending task.
    spawn_task([command = *command, shared] {
        auto result = run_body(command, shared->args, shared->app);
        shared->respond(std::move(result));
    });
}

}  // namespace quillary
