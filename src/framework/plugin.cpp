/*
 * Reads single arguments out of a plugin call's JSON and turns a missing or mistyped one into a
 * failure that names the key and the command.
 */
#include "framework/plugin.h"

namespace quillary {
namespace {

std::string invalid(std::string_view key, std::string_view command, const std::string& detail) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + detail;
}

// Arguments that are not an object count as lacking the key. The pointer refers into `args` and is
// good only as long as that value lives.
const Json* member(const Json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(std::string(key));
    return it == args.end() ? nullptr : &*it;
}

}  // namespace

Result<std::string> plugin_text_arg(const Json& args, std::string_view key, std::string_view command) {
    const Json* v = member(args, key);
    if (!v)
        return fail(
            invalid(key, command, "command " + std::string(command) + " missing required key " + std::string(key)));
    if (!v->is_string())
        return fail(invalid(key, command, "invalid type: " + json_unexpected(*v) + ", expected a string"));
    return v->get<std::string>();
}

Result<uint64_t> plugin_unsigned_arg(const Json& args, std::string_view key, std::string_view command) {
    const Json* v = member(args, key);
    if (!v)
        return fail(
            invalid(key, command, "command " + std::string(command) + " missing required key " + std::string(key)));
    if (v->is_number_unsigned()) return v->get<uint64_t>();
    // A whole number may also be stored as signed, and is taken when it is not negative. The
    // unsigned test goes first because values from 2^63 up would turn negative here. -1 and 3.0
    // are both refused.
    if (v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
    return fail(invalid(key, command, "invalid type: " + json_unexpected(*v) + ", expected u64"));
}

}  // namespace quillary
