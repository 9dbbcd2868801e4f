#pragma once
// The online features: each is one call of the service with a body built from its arguments
// (and, for the questions, from the notes), and an answer taken from the service's reply.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "framework/command.h"

namespace quillary {

inline constexpr std::string_view kNothingToAsk =
    "You don't have any notes with content yet — capture a meeting and fuse it first.";
inline constexpr std::string_view kBadExtraction = "bad extraction json: ";

std::vector<Command> feature_commands();

// The question of an assistant conversation: the "content" of its last "user" message, or "".
std::string assistant_question(const Json& messages);

// The corpus behind a note telling the assistant that it sees only a selection of the notebook.
std::string narrowing_preface(uint64_t included, uint64_t considered, std::string_view corpus);

}  // namespace quillary
