#pragma once
// Demo mode: the account store's demo flag plus the demo account folder, over the built-in
// sample call, notes and CRM.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace quillary {

// The business on whose behalf the sample call is made. get_auth shows kDemoOrgName as the
// organisation while the demo flag is set; the sample transcript opens with kDemoAgencyName.
inline constexpr std::string_view kDemoAgencyName = "Mossgate Digital";
inline constexpr std::string_view kDemoOrgName = "Mossgate Digital (demo)";

inline constexpr std::string_view kNotInDemo = "Not in the demo.";

// Fresh demo folder with the built-in "crm.json", demo flag set. Answers
// {"notes": the built-in demo notes, "sampleCall": {"title", "transcript"}}.
Result<Json> enter_demo();

// Stores one demo note back-dated by `minutes_ago` minutes in the current notes folder; only
// while the demo flag is set and for ids that begin "demo-".
Status seed_demo_note(std::string_view id, std::string_view title, std::string_view blocks, uint64_t minutes_ago,
                      const std::vector<std::string>& entities);

// Clears the demo flag (when set) and removes the demo folder. Never fails.
//
// enter_demo, seed_demo_note and leave_demo take the notebook lock and then the account-store
// lock, the one order both locks allow; a caller (the sign-in) must not hold the account-store
// lock when it calls them.
void leave_demo();

// The stored demo CRM, or the built-in one when "crm.json" is missing, unreadable, not JSON or
// not a JSON object. Never fails.
Json load_demo_crm();

// Whether the transcript is the built-in sample call: its first 160 ASCII letters and digits,
// ignoring case and everything else, are those of the sample transcript.
bool is_sample_call(std::string_view transcript);

// Appends the ASCII letters (lower-cased) and digits of `text` to `out`, dropping the rest.
void normalize_alnum(std::string_view text, std::string& out);
std::string normalize_alnum(std::string_view text);

}  // namespace quillary
