/*
 * Parses the built-in demo texts on first use, shares the results by reference, and offers lookups
 * that tolerate missing members and wrong types.
 */
#include "demo/demo_sample.h"

#include "demo/demo_data.h"

namespace quillary {
namespace {

Json parse_builtin(std::string_view text) {
    auto parsed = parse_json_strict(text);
    return parsed.ok() ? std::move(parsed).value() : Json(nullptr);
}

}  // namespace

const Json& demo_sample_call() {
    // A function-local static is initialised once even when several threads arrive together, and
    // the reference stays valid afterwards.
    static const Json value = parse_builtin(demo_sample_call_text());
    return value;
}

const Json& demo_notes() {
    static const Json value = parse_builtin(demo_notes_text());
    return value;
}

const Json& demo_builtin_crm() {
    static const Json value = parse_builtin(demo_crm_text());
    return value;
}

Json demo_sample_member(const char* key) {
    const Json& call = demo_sample_call();
    // A sample that failed to parse is null, so its members read as null too.
    if (!call.is_object()) return nullptr;
    auto it = call.find(key);
    return it == call.end() ? Json(nullptr) : *it;
}

std::string text_member(const Json& value, const char* key) {
    if (!value.is_object()) return {};
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

}  // namespace quillary
