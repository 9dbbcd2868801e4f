#pragma once
// The demo's built-in texts, the bytes of src/demo/data/*.json compiled into the program. They
// are valid JSON by construction (the tests parse them).

#include <string_view>

namespace quillary {

// The initial demo CRM; "crm.json" starts as an exact copy of it.
std::string_view demo_crm_text();
// The five demo notes the page seeds with seed_demo_note.
std::string_view demo_notes_text();
// The sample call: title, transcript, notes, extraction and quote.
std::string_view demo_sample_call_text();

}  // namespace quillary
