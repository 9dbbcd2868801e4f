#pragma once
// The built-in demo texts, parsed once. They are constant and valid JSON (the tests check it);
// should one ever fail to parse, it reads as null rather than stopping the program.

#include "core/json.h"

namespace quillary {

const Json& demo_sample_call();  // {title, transcript, notes, extraction, quote}
const Json& demo_notes();        // the five DemoNote objects
const Json& demo_builtin_crm();  // {companies, people, deals, projects}

// The sample call's member, or null when it is missing.
Json demo_sample_member(const char* key);

// A member of an object "read as text": its string, or "" when missing or not a string.
std::string text_member(const Json& value, const char* key);

}  // namespace quillary
